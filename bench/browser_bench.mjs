// create() and get() from a web page in headless Chromium and Firefox through the browser
// extension, with the desktop already running and the consent window accepted the moment its
// input guard lets it. Two spans of each call, as the page and the window measure them:
//   - from the page's call until the consent window is ready for input but for its deliberate
//     input guard (goal: at most 40 ms in either browser). Measured with marks in the
//     background and the window: the extension's own part, from the call to windows.create, is
//     1-7 ms in Chromium and 2-15 ms in Firefox; the rest is the browser's. Chromium starts the
//     window's document about 20 ms after windows.create and runs its script about 25 ms later
//     (the same with the stylesheet left out, or with another extension page open). Firefox's
//     windows.create alone takes 170-240 ms to resolve, for any popup window, focused or not,
//     before the document starts, and its script runs about 50 ms after that (a tab instead of a
//     window would load in about 100 ms);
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
// Run by hand after a build:
//   tests/browser/install.sh && node bench/browser_bench.mjs [--rounds N] [--browser chromium|firefox]
import { spawn } from 'node:child_process';
import { parseArgs } from 'node:util';
import { kContinue, answerConsent } from '../tests/browser/lib/consent.mjs';
import { openWorld } from '../tests/browser/lib/world.mjs';
import { kChromiumExtensionId } from '../tests/browser/lib/sandbox.mjs';
import { withLimit } from '../tests/browser/lib/wait.mjs';

const kBaselineMs = 500 + 4 * (1000 / 60);  // the controller's mandated pauses
const kGoalRatio = 1.05;
const kGoalReadyMs = 40;
const kGoalCapabilityMs = 20;
const kWindow = { window: { x: 200, y: 150, width: 1200, height: 800 },
  screen: { width: 1920, height: 1080 } };

const { values } = parseArgs({ options: { rounds: { type: 'string', default: '10' },
  browser: { type: 'string', multiple: true, default: ['chromium', 'firefox'] } } });
const rounds = Number(values.rounds);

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

/** One call through the page: until the window was ready, and from the click to the answer. */
async function throughPage(world, call, request) {
  const pending = world.page.call(call, request);
  const { clickableAt, readyAt } = await answerConsent(world.browser, kContinue, pending);
  const result = await pending;
  if (!result.ok) throw new Error(`${call} failed: ${JSON.stringify(result)}`);
  return { ready: readyAt - result.startedAt,
    answer: result.startedAt + result.elapsedMs - clickableAt };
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

function report(name, pageSamples, host) {
  const ready = pageSamples.map((sample) => sample.ready);
  const answer = pageSamples.map((sample) => sample.answer);
  const readyMs = median(ready);
  const answerMs = median(answer);
  const hostMs = median(host);
  console.log(`${name}: call to window ready ${readyMs.toFixed(1)} ms (${spread(ready)}), ` +
    `ratio to the goal ${(readyMs / kGoalReadyMs).toFixed(3)} (goal <= 1, ${kGoalReadyMs} ms)`);
  console.log(`${' '.repeat(name.length)}  click to answer ${answerMs.toFixed(1)} ms ` +
    `(${spread(answer)}), ratio to the baseline ${(answerMs / kBaselineMs).toFixed(3)} ` +
    `(goal <= ${kGoalRatio})`);
  console.log(`${' '.repeat(name.length)}  host alone ${hostMs.toFixed(1)} ms (ratio ` +
    `${(hostMs / kBaselineMs).toFixed(3)}); the extension's own part after the click ` +
    `${(answerMs - hostMs).toFixed(1)} ms`);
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
    console.log(`${browser}: baseline ${kBaselineMs.toFixed(1)} ms, the controller's mandated pauses`);
    report(`${browser} create()`, samples.pageCreate, samples.hostCreate);
    report(`${browser} get()`, samples.pageGet, samples.hostGet);
    await capabilities(world);
  } finally {
    await host.close();
    await world.close();
  }
}

for (const browser of values.browser) {
  await bench(browser);
}
