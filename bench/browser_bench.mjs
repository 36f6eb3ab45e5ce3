// create() and get() from a web page in headless Chromium and Firefox through the browser
// extension, with the desktop already running and the consent window accepted the moment its
// input guard lets it. Two spans of each call, as the page and the window measure them:
//   - from the page's call until the consent window is ready for input but for its deliberate
//     input guard (goal: at most 40 ms in either browser), split where the window's document
//     starts. Beside it, in the same run, the browser's own floor: windows.create called from an
//     extension page for a popup of about:blank (until it resolves) and of consent.html with no
//     request (the same document, stylesheet and script; until its document starts and until it
//     is parsed). The ratios of the page's road to that bare window show what is the
//     extension's: measured, its part before the window is 2-5 ms (the page to the background,
//     the browser window's frame) and its document is within noise of the bare one. In Chromium
//     a bare extension popup is itself parsed about 42 ms after the call; in Firefox the window
//     alone, before any document, takes 150-180 ms (about:blank as well; the same for "normal",
//     "panel", focused or not, headless or under Xvfb), and a document, even an empty one, runs
//     its script 45-50 ms after it starts;
//   - from the accepted click until the page has its answer, as a ratio to the pauses the
//     controller mandates for one request (four window samples a sixtieth of a second apart and
//     the 0.5 s pause before the first connection attempt: about 0.567 s); goal at most 1.05x.
//
// Also the page's capability questions (isUserVerifyingPlatformAuthenticatorAvailable and
// getClientCapabilities, each after a first), whose goal is an answer within 20 ms.
//
// The same requests also go straight to quorvalin-browser-host over native messaging from this
// process, in the same run: the click-to-answer span less the host's is the extension's own part
// after the click (the background and the native port).
//
// Then a cold start: the page's create() with no desktop running, so that the host launches it,
// from the accepted click to the page's answer, as a ratio to the mandated pauses plus the
// desktop's own start to ready in the same run (goal at most 1.10x). The desktop's start to
// ready is timed here on one started with `--events -`, when its "listening" line arrives (it
// says READY=1 just after). A desktop starts locked, so its first request also derives the vault
// key from the master password (its test prompts answer), which no launch saves: the cold create
// is also shown beside a desktop's start to ready plus the first create it then serves, locked,
// through the host.
//
// Run by hand after a build:
//   tests/browser/install.sh && node bench/browser_bench.mjs [--rounds N] [--cold-rounds N] \
//     [--browser chromium|firefox]
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import { kContinue, answerConsent, click, nextConsent } from '../tests/browser/lib/consent.mjs';
import { openWorld } from '../tests/browser/lib/world.mjs';
import { kChromiumExtensionId } from '../tests/browser/lib/sandbox.mjs';
import { withLimit } from '../tests/browser/lib/wait.mjs';

const kBaselineMs = 500 + 4 * (1000 / 60);  // the controller's mandated pauses
const kGoalRatio = 1.05;
const kGoalColdRatio = 1.10;
const kGoalReadyMs = 40;
const kGoalCapabilityMs = 20;
const kWindow = { window: { x: 200, y: 150, width: 1200, height: 800 },
  screen: { width: 1920, height: 1080 } };

const { values } = parseArgs({ options: { rounds: { type: 'string', default: '10' },
  'cold-rounds': { type: 'string', default: '5' },
  browser: { type: 'string', multiple: true, default: ['chromium', 'firefox'] } } });
const rounds = Number(values.rounds);
const coldRounds = Number(values['cold-rounds']);

/** quorvalin-browser-host from the sandbox's bundle, spoken to as Chromium speaks to it. */
class NativeHost {
  constructor(sandbox) {
    this.child = spawn(sandbox.hostExecutable, [`chrome-extension://${kChromiumExtensionId}/`],
      { env: sandbox.environment(), stdio: ['pipe', 'pipe', 'ignore'] });
    this.buffer = Buffer.alloc(0);
    this.waiting = new Map();
    this.child.stdout.on('data', (chunk) => this.read(chunk));
    this.next = 1;
  }

  read(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    while (this.buffer.length >= 4) {
      const length = this.buffer.readUInt32LE(0);
      if (this.buffer.length < 4 + length) return;
      const answer = JSON.parse(this.buffer.subarray(4, 4 + length).toString('utf8'));
      this.buffer = this.buffer.subarray(4 + length);
      this.waiting.get(answer.id)?.(answer);
      this.waiting.delete(answer.id);
    }
  }

  /** Sends one request and resolves with its answer. */
  request(message) {
    const id = `bench-${this.next++}`;
    const body = Buffer.from(JSON.stringify({ id, ...message }), 'utf8');
    const header = Buffer.alloc(4);
    header.writeUInt32LE(body.length);
    const answer = new Promise((resolve) => this.waiting.set(id, resolve));
    this.child.stdin.write(Buffer.concat([header, body]));
    return withLimit(answer, `the host's answer to ${message.type}`);
  }

  async close() {
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.stdin.end();
    await withLimit(exited, 'the host to exit');
  }
}

/**
 * One call through the page: until the window's document started and until it was ready, and
 * from the click to the answer.
 */
async function throughPage(world, call, request) {
  const pending = world.page.call(call, request);
  const { documentAt, clickableAt, readyAt } =
    await answerConsent(world.browser, kContinue, pending);
  const result = await pending;
  if (!result.ok) throw new Error(`${call} failed: ${JSON.stringify(result)}`);
  return { document: documentAt - result.startedAt, ready: readyAt - result.startedAt,
    answer: result.startedAt + result.elapsedMs - clickableAt };
}

/**
 * The browser's own part, opened from an extension page (the consent window of a request held
 * open meanwhile): a popup window of about:blank until windows.create resolves, and one of
 * consent.html with no request (the same document, stylesheet and script, showing that the
 * request has ended) until its document started and until it was parsed, its script run. Each
 * as the page's span is measured: from the call.
 */
async function bareWindows(world) {
  const pending = world.page.call('rp.register', { user: 'bare-windows' });
  const opener = await nextConsent(world.browser, pending);
  await opener.evaluateWhenReady(`document.body?.dataset.ready`, 'the consent window');
  const samples = { blankCreated: [], document: [], parsed: [] };
  const open = (url) => opener.evaluate(`(async () => {
    const ext = globalThis.browser ?? globalThis.chrome;
    const startedAt = performance.timeOrigin + performance.now();
    const { id } = await ext.windows.create({ url: ${url}, type: 'popup', width: 460,
      height: 320 });
    return { id, startedAt, createdMs: performance.timeOrigin + performance.now() - startedAt };
  })()`);
  const remove = (id) => opener.evaluate(
    `(globalThis.browser ?? globalThis.chrome).windows.remove(${id})`);
  try {
    for (let round = 0; round <= rounds; round++) {  // the first one warms
      const blank = await open(`'about:blank'`);
      await remove(blank.id);
      const page = await open(`(globalThis.browser ?? globalThis.chrome).runtime.getURL('consent.html')`);
      const window = await world.browser.nextWindow('consent.html');
      const times = await window.evaluateWhenReady(`(() => {
        const entry = performance.getEntriesByType('navigation')[0];
        return entry && entry.domInteractive > 0 ?
          { documentAt: performance.timeOrigin, parsedAt: performance.timeOrigin + entry.domInteractive } :
          undefined;
      })()`, 'the bare consent window to be parsed');
      await remove(page.id);
      if (round === 0) continue;
      samples.blankCreated.push(blank.createdMs);
      samples.document.push(times.documentAt - page.startedAt);
      samples.parsed.push(times.parsedAt - page.startedAt);
    }
  } finally {
    await click(opener, kContinue);
    await pending;
  }
  return samples;
}

async function throughHost(host, world, type, optionsOf) {
  const { options } = await optionsOf();
  const start = performance.now();
  const answer = await host.request({ type, origin: world.rp.origin, options, ...kWindow });
  const elapsed = performance.now() - start;
  if (answer.result === undefined) throw new Error(`host ${type}: ${JSON.stringify(answer)}`);
  return elapsed;
}

const median = (samples) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const spread = (samples) => `median of ${samples.length}; min ${Math.min(...samples).toFixed(1)}, ` +
  `max ${Math.max(...samples).toFixed(1)}`;

function report(name, pageSamples, host, bare) {
  const ready = pageSamples.map((sample) => sample.ready);
  const answer = pageSamples.map((sample) => sample.answer);
  const readyMs = median(ready);
  const documentMs = median(pageSamples.map((sample) => sample.document));
  const answerMs = median(answer);
  const hostMs = median(host);
  const indent = ' '.repeat(name.length);
  console.log(`${name}: call to window ready ${readyMs.toFixed(1)} ms (${spread(ready)}), ` +
    `ratio to the goal ${(readyMs / kGoalReadyMs).toFixed(3)} (goal <= 1, ${kGoalReadyMs} ms)`);
  console.log(`${indent}  of which call to the window's document ${documentMs.toFixed(1)} ms ` +
    `(ratio to the bare window's ${(documentMs / median(bare.document)).toFixed(3)}), the ` +
    `document ${(readyMs - documentMs).toFixed(1)} ms (ratio to the bare document's ` +
    `${((readyMs - documentMs) / (median(bare.parsed) - median(bare.document))).toFixed(3)})`);
  console.log(`${indent}  click to answer ${answerMs.toFixed(1)} ms ` +
    `(${spread(answer)}), ratio to the baseline ${(answerMs / kBaselineMs).toFixed(3)} ` +
    `(goal <= ${kGoalRatio})`);
  console.log(`${indent}  host alone ${hostMs.toFixed(1)} ms (ratio ` +
    `${(hostMs / kBaselineMs).toFixed(3)}); the extension's own part after the click ` +
    `${(answerMs - hostMs).toFixed(1)} ms`);
}

function reportBare(browser, bare) {
  const parsedMs = median(bare.parsed);
  console.log(`${browser} bare window from the extension: about:blank's windows.create ` +
    `${median(bare.blankCreated).toFixed(1)} ms (${spread(bare.blankCreated)}); consent.html ` +
    `without a request: document ${median(bare.document).toFixed(1)} ms, parsed ` +
    `${parsedMs.toFixed(1)} ms after the call (${spread(bare.parsed)}), ratio to the goal ` +
    `${(parsedMs / kGoalReadyMs).toFixed(3)}`);
}

/**
 * A desktop started here, as the bench's own, with its events on standard output: resolves once
 * it listens (it says READY=1 right after the "listening" event) with the time from its start,
 * and how to stop it.
 */
async function desktopUntilReady(sandbox) {
  const startedAt = performance.now();
  const child = spawn(sandbox.desktopExecutable, ['--events', '-'],
    { env: sandbox.environment(), stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const listening = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.includes('"event":"listening"')) resolve(performance.now() - startedAt);
    });
    exited.then((code) => reject(new Error(`the desktop exited (${code}) before it listened`)));
  });
  const stop = async () => {
    child.kill('SIGTERM');
    await withLimit(exited, 'the desktop to exit');
  };
  try {
    return { readyMs: await withLimit(listening, 'the desktop to listen'), stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/**
 * A cold start: the page's create() with no desktop running, so that the host launches it, from
 * the accepted click to the page's answer; beside, in each round, the desktop's own start to
 * ready, and that plus the first create it then serves, still locked, through the host.
 */
async function coldStart(world, host) {
  const { sandbox } = world;
  const samples = { page: [], ready: [], readyThenLocked: [] };
  for (let round = 0; round <= coldRounds; round++) {  // the first one warms
    await sandbox.stopDesktops();
    const page = await throughPage(world, 'rp.register', { user: `cold-${round}` });
    if (sandbox.desktopProcesses().length === 0) throw new Error('no desktop was launched');
    await sandbox.stopDesktops();
    const alone = await desktopUntilReady(sandbox);
    await alone.stop();
    const locked = await desktopUntilReady(sandbox);
    try {
      const createMs = await throughHost(host, world, 'create',
        () => world.rp.party.registrationOptions({ user: `cold-host-${round}` }));
      if (round === 0) continue;
      samples.page.push(page.answer);
      samples.ready.push(alone.readyMs);
      samples.readyThenLocked.push(locked.readyMs + createMs);
    } finally {
      await locked.stop();
    }
  }
  const pageMs = median(samples.page);
  const readyMs = median(samples.ready);
  const lockedMs = median(samples.readyThenLocked);
  const indent = '  ';
  console.log(`${world.name} cold first create(), no desktop running: click to answer ` +
    `${pageMs.toFixed(1)} ms (${spread(samples.page)}); the desktop's start to ready ` +
    `${readyMs.toFixed(1)} ms (${spread(samples.ready)})`);
  console.log(`${indent}ratio to (the mandated pauses + start to ready) ` +
    `${(pageMs / (kBaselineMs + readyMs)).toFixed(3)} (goal <= ${kGoalColdRatio})`);
  console.log(`${indent}ratio to (start to ready + its first create, locked, through the host: ` +
    `${lockedMs.toFixed(1)} ms) ${(pageMs / lockedMs).toFixed(3)} (goal <= ${kGoalColdRatio})`);
}

/**
 * The page's time for each capability question, asked once before to warm; in Chromium also in a
 * page opened after the extension's service worker was stopped.
 */
async function capabilities(world) {
  const timed = (call, page = world.page) => page.evaluate(`(async () => {
    const start = performance.now();
    await PublicKeyCredential.${call}();
    return performance.now() - start;
  })()`);
  const samples = { isUserVerifyingPlatformAuthenticatorAvailable: [], getClientCapabilities: [] };
  for (const call of Object.keys(samples)) {
    await timed(call);
    for (let round = 0; round < rounds; round++) samples[call].push(await timed(call));
    const ms = median(samples[call]);
    console.log(`${world.name} ${call}(): ${ms.toFixed(1)} ms (${spread(samples[call])}), ` +
      `ratio to the goal ${(ms / kGoalCapabilityMs).toFixed(3)} (goal <= 1, ${kGoalCapabilityMs} ms)`);
  }
  if (typeof world.browser.targets !== 'function') return;
  const stopped = [];
  for (let round = 0; round < rounds; round++) {
    for (const worker of (await world.browser.targets()).filter((t) => t.type === 'service_worker')) {
      await world.browser.send('Target.closeTarget', { targetId: worker.targetId });
    }
    const page = await world.browser.openPage(`${world.rp.origin}/`);
    stopped.push(await timed('isUserVerifyingPlatformAuthenticatorAvailable', page));
    await page.close();
  }
  const ms = median(stopped);
  console.log(`${world.name} the same in a new page, the service worker stopped: ${ms.toFixed(1)} ms ` +
    `(${spread(stopped)}), ratio to the goal ${(ms / kGoalCapabilityMs).toFixed(3)}`);
}

async function bench(browser) {
  const world = await openWorld({ browser, name: `bench-${browser}` });
  const host = new NativeHost(world.sandbox);
  try {
    await world.sandbox.startDesktop();
    const party = world.rp.party;
    // The first of each warms the browser, the extension's background and the host's port.
    await throughPage(world, 'rp.register', { user: 'warm-up' });
    await throughPage(world, 'rp.signIn', { user: 'warm-up' });
    await throughHost(host, world, 'create', () => party.registrationOptions({ user: 'warm-host' }));
    const samples = { pageCreate: [], pageGet: [], hostCreate: [], hostGet: [] };
    for (let round = 0; round < rounds; round++) {
      const user = `user-${round}`;
      samples.pageCreate.push(await throughPage(world, 'rp.register', { user }));
      samples.pageGet.push(await throughPage(world, 'rp.signIn', { user }));
      samples.hostCreate.push(await throughHost(host, world, 'create',
        () => party.registrationOptions({ user: `host-${user}` })));
      samples.hostGet.push(await throughHost(host, world, 'get',
        () => party.authenticationOptions({ user: `host-${user}` })));
    }
    const bare = await bareWindows(world);
    console.log(`${browser}: baseline ${kBaselineMs.toFixed(1)} ms, the controller's mandated pauses`);
    report(`${browser} create()`, samples.pageCreate, samples.hostCreate, bare);
    report(`${browser} get()`, samples.pageGet, samples.hostGet, bare);
    reportBare(browser, bare);
    await capabilities(world);
    await coldStart(world, host);
  } finally {
    await host.close();
    await world.close();
  }
}

for (const browser of values.browser) {
  await bench(browser);
}
