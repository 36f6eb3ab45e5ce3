// The processes a test started, found and stopped by their ids. Programs run from the test's
// own copy of the bundle are found by their executable's path, so a desktop that the extension
// launched (detached, in a session of its own) is found too, and desktops other tests run from
// other copies are never touched.
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { waitFor } from './wait.mjs';

/** @param {number} pid @returns {string | undefined} undefined once gone (or a zombie) */
export function executableOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return undefined;
  }
}

/** @param {number} pid */
export function isRunning(pid) {
  return executableOf(pid) !== undefined;
}

/**
 * The processes whose executable lies under `prefix` (a directory path ending in "/") or is it.
 * @param {string} prefix
 * @returns {number[]}
 */
export function processesRunning(prefix) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const exe = executableOf(Number(name));
    if (exe !== undefined && exe.startsWith(prefix)) found.push(Number(name));
  }
  return found;
}

/**
 * The processes whose command line mentions `text` (e.g. a test's own temporary directory,
 * which helpers a browser detached from its process group still name in their arguments).
 * @param {string} text
 * @returns {number[]}
 */
export function processesMentioning(text) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes(text)) found.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/**
 * Sends `signal` to each of `pids` and waits until none runs any more.
 * @param {number[]} pids
 * @param {NodeJS.Signals} [signal]
 */
export async function stopProcesses(pids, signal = 'SIGKILL') {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // already gone
    }
  }
  await waitFor(() => pids.every((pid) => !isRunning(pid)), `processes ${pids} to end`);
}

/**
 * The live (not zombie) members of process group `pgid`.
 * @param {number} pgid
 * @returns {number[]}
 */
export function groupMembers(pgid) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;  // gone meanwhile
    }
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(pgrp) === pgid && state !== 'Z') found.push(Number(name));
  }
  return found;
}

/**
 * Stops a process group this test created (a browser launched as its group's leader, with its
 * helper processes): SIGTERM, then SIGKILL for whatever is left after `grace` ms.
 * @param {number} pgid
 * @param {number} [grace]
 */
export async function stopGroup(pgid, grace = 5000) {
  const signal = (name) => {
    try {
      process.kill(-pgid, name);
    } catch {
      // the group is gone
    }
  };
  const gone = () => groupMembers(pgid).length === 0;
  signal('SIGTERM');
  try {
    await waitFor(gone, `process group ${pgid} to end`, { limit: grace });
  } catch {
    signal('SIGKILL');
    await waitFor(gone, `process group ${pgid} to be killed`);
  }
}
