// create() and get() from a web page in headless Chromium through the browser extension, as the
// page measures them (performance.now() around the call), with the desktop already running and
// the consent window accepted the moment it can be. The baseline is the pauses the controller
// mandates for one request (four window samples a sixtieth of a second apart and the 0.5 s
// pause before the first connection attempt: about 0.567 s), and for a page's call also the
// consent window's input guard (0.5 s before its buttons take input); the goal is at most 1.15x.
//
// The same requests also go straight to quorvalin-browser-host over native messaging from this
// process, in the same run: the page's time less the host's is the extension's own part (the
// content scripts, the background, the consent window and the native port; goal under 60 ms).
//
// Run by hand after a build:
//   tests/browser/install.sh && node bench/browser_bench.mjs [--rounds N]
import { spawn } from 'node:child_process';
import { parseArgs } from 'node:util';
import { kContinue, answerConsent } from '../tests/browser/lib/consent.mjs';
import { openWorld } from '../tests/browser/lib/world.mjs';
import { kChromiumExtensionId } from '../tests/browser/lib/sandbox.mjs';
import { withLimit } from '../tests/browser/lib/wait.mjs';

const kBaselineMs = 500 + 4 * (1000 / 60);  // the controller's mandated pauses
const kConsentGuardMs = 500;  // consent.js: visible and focused this long before input counts
const kGoalRatio = 1.15;
const kGoalExtensionMs = 60;
const kWindow = { window: { x: 200, y: 150, width: 1200, height: 800 },
  screen: { width: 1920, height: 1080 } };

const { values } = parseArgs({ options: { rounds: { type: 'string', default: '10' } } });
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

/** The page's time for one call, and how much of it passed before consent could be given. */
async function throughPage(world, call, request) {
  const pending = world.page.call(call, request);
  const { clickableAt } = await answerConsent(world.browser, kContinue, pending);
  const result = await pending;
  if (!result.ok) throw new Error(`${call} failed: ${JSON.stringify(result)}`);
  return { elapsed: result.elapsedMs, consent: clickableAt - result.startedAt };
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

function report(name, pageSamples, host) {
  const page = pageSamples.map((sample) => sample.elapsed);
  const pageMs = median(page);
  const hostMs = median(host);
  const consentMs = median(pageSamples.map((sample) => sample.consent));
  const pageBaselineMs = kBaselineMs + kConsentGuardMs;
  console.log(`${name}: page ${pageMs.toFixed(1)} ms (median of ${page.length}; ` +
    `min ${Math.min(...page).toFixed(1)}, max ${Math.max(...page).toFixed(1)}), ` +
    `ratio to the baseline with the consent guard ${(pageMs / pageBaselineMs).toFixed(3)} ` +
    `(goal <= ${kGoalRatio})`);
  console.log(`${' '.repeat(name.length)}  host alone ${hostMs.toFixed(1)} ms (ratio ` +
    `${(hostMs / kBaselineMs).toFixed(3)}); the extension's own part beyond the consent guard ` +
    `${(pageMs - hostMs - kConsentGuardMs).toFixed(1)} ms (goal < ${kGoalExtensionMs} ms): ` +
    `${consentMs.toFixed(1)} ms until the consent window could be clicked, ` +
    `${(pageMs - consentMs - hostMs).toFixed(1)} ms from the click to the page beyond the host's`);
}

const world = await openWorld({ browser: 'chromium', name: 'bench' });
const host = new NativeHost(world.sandbox);
try {
  await world.sandbox.startDesktop();
  const party = world.rp.party;
  // The first of each warms the browser, the extension's worker and the host's port.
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
  console.log(`baseline: ${kBaselineMs.toFixed(1)} ms, the controller's mandated pauses`);
  report('create()', samples.pageCreate, samples.hostCreate);
  report('get()', samples.pageGet, samples.hostGet);
} finally {
  await host.close();
  await world.close();
}
