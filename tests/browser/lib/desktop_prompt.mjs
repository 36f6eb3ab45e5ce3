// The desktop application's own prompt window, for the tests and the demo that answer it as a
// user would: a private X server (Xvfb, on a display it picks itself) for the desktop to show it
// on, and xdotool to wait until it is shown and focused, type the master password into it and
// click its button (an X window of its own, named after its text).
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, openSync, readFileSync } from 'node:fs';
import { stopProcesses } from './processes.mjs';
import { waitFor } from './wait.mjs';

/** Why the window cannot be driven here, or undefined when it can. */
export function missingXTools() {
  for (const tool of ['Xvfb', 'xdotool']) {
    try {
      execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
    } catch {
      return `${tool} is not installed (scripts/install-deps installs it)`;
    }
  }
  return undefined;
}

/**
 * Starts Xvfb with one 1920 x 1080 screen (the main screen the extension assumes) and waits
 * until it says its display. `directory`: where its display number is written.
 * @returns {Promise<{display: string, close: () => Promise<void>}>}
 */
export async function startPrivateX(directory) {
  const file = `${directory}/x-display`;
  const out = openSync(file, 'w');
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten',
    'tcp', '-noreset'], { stdio: ['ignore', 'ignore', 'ignore', out] });
  closeSync(out);
  const number = await waitFor(() => {
    const text = readFileSync(file, 'utf8');
    return text.includes('\n') ? text.trim() : undefined;
  }, 'Xvfb to say its display');
  return { display: `:${number}`, close: () => stopProcesses([server.pid], 'SIGTERM') };
}

function xdotool(display, args) {
  try {
    return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display },
      encoding: 'utf8' }).trim();
  } catch {
    return '';  // nothing found (xdotool exits 1)
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Waits for the desktop's prompt on `display`, and once it has had the focus for as long as a
 * user takes to look at it (it takes no input for its first 500 ms), types `password` into each
 * of its `fields` password fields and clicks its button; resolves when the window is gone.
 * @param {{display: string, password: string, fields: number}} answer
 * @returns {Promise<{x: number, y: number, width: number, height: number}>} where it was
 */
export async function answerPrompt({ display, password, fields }) {
  const window = await waitFor(() => {
    const found = xdotool(display, ['search', '--onlyvisible', '--name', '^Quorvalin$']);
    const first = found.split('\n')[0];
    return first && xdotool(display, ['getwindowfocus']) === first ? first : undefined;
  }, 'the desktop\'s prompt');
  const geometry = Object.fromEntries(xdotool(display, ['getwindowgeometry', '--shell', window])
    .split('\n').map((line) => line.split('=')).map(([k, v]) => [k.toLowerCase(), Number(v)]));
  await sleep(700);
  for (let field = 0; field < fields; field += 1) {
    if (field > 0) xdotool(display, ['key', 'Tab']);
    xdotool(display, ['type', '--delay', '20', password]);
  }
  const button = xdotool(display, ['search', '--onlyvisible', '--name', '^(Create|Sign in|Unlock)$'])
    .split('\n')[0];
  xdotool(display, ['mousemove', '--window', button, '8', '8', 'click', '1']);
  await waitFor(() => xdotool(display, ['search', '--onlyvisible', '--name', '^Quorvalin$']) === '',
    'the prompt to close');
  return { x: geometry.x, y: geometry.y, width: geometry.width, height: geometry.height };
}
