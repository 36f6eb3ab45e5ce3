// One test run's own world: a temporary directory holding a copy of the built bundle, a HOME of
// its own (where the native host is installed and the browsers keep their profiles) and the
// desktop's event file. Programs run from the copy, so a desktop that this run's extension
// launches is told apart from other runs' desktops by its executable's path; dispose() stops
// every process running from the copy and removes the directory.
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync }
  from 'node:fs';
import { fileURLToPath } from 'node:url';
import { processesMentioning, processesRunning, stopProcesses } from './processes.mjs';
import { waitFor } from './wait.mjs';

const kRepository = fileURLToPath(new URL('../../../', import.meta.url));
const kAppex = 'Contents/PlugIns/autofill-extension.appex/Contents';
export const kHostName = 'com.quorvalin.autofill';
export const kChromiumExtensionId = 'chjicmnbfgbggabedmligpacicpeiobc';
export const kFirefoxExtensionId = 'autofill-extension@quorvalin.com';
const kAppGroup = process.env.QV_APP_GROUP ?? 'QV7TEAM01.com.quorvalin.desktop';

/** The built bundle the tests copy: QV_BUNDLE, or the default preset's. */
export function builtBundle() {
  return process.env.QV_BUNDLE ?? `${kRepository}build/default/Quorvalin.app`;
}

export const inBundle = {
  host: `${kAppex}/MacOS/quorvalin-browser-host`,
  autofill: `${kAppex}/MacOS/quorvalin-autofill`,
  extension: `${kAppex}/Resources/browser-extension`,
  desktop: 'Contents/MacOS/quorvalin-desktop',
};

/** Lines of a JSON-lines file that exist so far (a last line without newline is still coming). */
function jsonLines(path) {
  if (!existsSync(path)) return [];
  const lines = readFileSync(path, 'utf8').split('\n');
  lines.pop();
  return lines.filter((line) => line.length > 0).map((line) => JSON.parse(line));
}

export class Sandbox {
  /**
   * @param {{display?: string, bundle?: string}} [options]  display: an X display, where the
   *   desktop asks in its window; bundle: an installed bundle, run in place of a copy
   */
  constructor({ display, bundle } = {}) {
    this.display = display;
    // Short: the desktop's socket path under HOME must stay under ~100 bytes.
    this.directory = realpathSync(mkdtempSync('/tmp/qvb.'));
    this.bundle = bundle ?? `${this.directory}/Quorvalin.app`;
    this.home = `${this.directory}/home`;
    this.eventsPath = `${this.directory}/desktop.events`;
    if (bundle === undefined) {
      cpSync(builtBundle(), this.bundle, { recursive: true, verbatimSymlinks: true });
    }
    mkdirSync(this.home, { mode: 0o700 });
  }

  get hostExecutable() { return `${this.bundle}/${inBundle.host}`; }
  get extensionDirectory() { return `${this.bundle}/${inBundle.extension}`; }
  get desktopExecutable() { return `${this.bundle}/${inBundle.desktop}`; }
  get socketPath() { return `${this.home}/Library/Group Containers/${kAppGroup}/s.af`; }

  /**
   * The environment of everything this run starts: the browsers pass it on to the native host,
   * and the host to the desktop it launches, which writes its events for the test to read.
   * @param {Record<string, string>} [extra]
   */
  environment(extra = {}) {
    return {
      PATH: process.env.PATH,
      HOME: this.home,
      XDG_CONFIG_HOME: `${this.home}/.config`,
      XDG_CACHE_HOME: `${this.home}/.cache`,
      XDG_DATA_HOME: `${this.home}/.local/share`,
      XDG_RUNTIME_DIR: this.directory,
      LANG: 'en_US.UTF-8',
      QV_OS_LOG: 'stderr',
      QV_DESKTOP_EVENTS: this.eventsPath,
      // The desktop's prompts answered by its test script (off by default; needs a named vault).
      QV_DESKTOP_VAULT: `${this.home}/Library/Group Containers/${kAppGroup}/vault.sqlite3`,
      QV_DESKTOP_TEST_PROMPTS: "accept:the browser tests' master password",
      ...(this.display ? { DISPLAY: this.display, QV_DESKTOP_TEST_PROMPTS: undefined } : {}),
      ...extra,
    };
  }

  /**
   * Runs quorvalin-browser-host --install (or --uninstall) in this HOME.
   * @param {string[]} args  e.g. ['--install', '--browser', 'chromium']
   */
  host(args) {
    const run = spawnSync(this.hostExecutable, args, { env: this.environment(), encoding: 'utf8' });
    if (run.status !== 0) {
      throw new Error(`quorvalin-browser-host ${args.join(' ')} failed (${run.status}): ` +
        `${run.stderr}${run.stdout}`);
    }
    return run;
  }

  /**
   * Runs quorvalin-autofill (the extension process as the system starts it) from the copy.
   * @param {string[]} args
   */
  extension(args) {
    return spawnSync(`${this.bundle}/${inBundle.autofill}`, args,
      { env: this.environment(), encoding: 'utf8' });
  }

  /** The events of every desktop started with this run's environment, so far. */
  desktopEvents() {
    return jsonLines(this.eventsPath);
  }

  /** The passkey requests the desktop received so far (its "received" events' request tags). */
  desktopRequests() {
    return this.desktopEvents().filter((e) => e.event === 'received').map((e) => e.request);
  }

  desktopProcesses() {
    return processesRunning(this.desktopExecutable);
  }

  /**
   * Starts a desktop from the copy with `args` (e.g. ['--hold']), before the extension would
   * launch one, and waits until it listens. Its events go to the same file.
   * @param {string[]} [args]
   * @returns {Promise<number>} its process id
   */
  async startDesktop(args = []) {
    const child = spawn(this.desktopExecutable, ['--events', this.eventsPath, ...args], {
      env: this.environment(), stdio: 'ignore', detached: true,
    });
    child.unref();
    const listening = this.desktopEvents().filter((e) => e.event === 'listening').length;
    await waitFor(() => this.desktopEvents().filter((e) => e.event === 'listening').length >
      listening, 'the desktop to listen');
    return child.pid;
  }

  /** Stops the desktops running from the copy as a user quits them (SIGTERM). */
  async stopDesktops() {
    await stopProcesses(this.desktopProcesses(), 'SIGTERM');
  }

  /** Stops every process running from the copy (hosts and desktops). */
  async stopPrograms() {
    await stopProcesses(processesRunning(`${this.bundle}/`));
  }

  /**
   * Stops every process still running from the copy or naming the sandbox in its arguments,
   * and removes the directory.
   */
  async dispose() {
    await this.stopPrograms();
    await stopProcesses(processesMentioning(`${this.directory}/`));
    rmSync(this.directory, { recursive: true, force: true });
  }
}

/**
 * Why the browser tests cannot run here, or undefined when they can.
 * @param {string} browser  'chromium' or 'firefox-esr'
 * @param {{host?: boolean}} [needs]  host: false where the tests run without the native host
 */
export function missingPrerequisite(browser, { host = true } = {}) {
  const [major] = process.versions.node.split('.').map(Number);
  if (major < 20) return `Node.js 20 or later is needed (this is ${process.versions.node})`;
  if (spawnSync('sh', ['-c', `command -v ${browser}`]).status !== 0) {
    return `${browser} is not installed (scripts/install-deps installs it)`;
  }
  const bundle = builtBundle();
  if (host && !existsSync(`${bundle}/${inBundle.host}`)) {
    return `quorvalin-browser-host is not in the bundle ${bundle}`;
  }
  const manifest = `${bundle}/${inBundle.extension}/manifest.json`;
  if (!existsSync(manifest)) return `the browser extension is not in the bundle ${bundle}`;
  if (JSON.parse(readFileSync(manifest, 'utf8')).background === undefined) {
    return `the browser extension in ${bundle} has no background`;
  }
  const install = spawnSync(`${kRepository}tests/browser/install.sh`, { encoding: 'utf8' });
  if (install.status !== 0) return `the test packages could not be installed: ${install.stderr}`;
  return undefined;
}
