// The installed package in real browsers, as a user gets it: headless Chromium started through
// Debian's /usr/bin/chromium and Firefox ESR, each with a fresh profile, no extension loaded by
// hand and no per-user host manifest. A page on localhost creates a passkey and signs in with it
// (both verified by the relying party's server) through the packaged extension, the system-wide
// host manifest and the installed bundle's desktop, whose prompt window (on the private X server
// installed.sh starts) is answered as a user would; then the package is installed again over
// itself (an upgrade) and the restarted browser signs in again: the extension stayed and the
// passkey, kept in the user's home, too. Run by installed.sh with the package installed, as a user
// of its own (after prerequisites.mjs).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { Chromium } from '../browser/lib/chromium.mjs';
import { kContinue, answerConsent } from '../browser/lib/consent.mjs';
import { Firefox } from '../browser/lib/firefox.mjs';
import { startRelyingParty } from '../browser/lib/relying_party.mjs';
import { executableOf, processesMentioning, processesRunning, stopProcesses }
  from '../browser/lib/processes.mjs';
import { Sandbox } from '../browser/lib/sandbox.mjs';
import { keepLogs } from '../browser/lib/world.mjs';

const kInstalledBundle = '/usr/lib/quorvalin/Quorvalin.app';
const kPrivateX = fileURLToPath(new URL('../../scripts/lib/private-x.sh', import.meta.url));
const kMasterPassword = 'the package test\'s master password';
// How long a prompt may take to appear once the consent window is answered.
const kPromptLimitSeconds = 60;
const kBrowsers = {
  chromium: {
    launch: (sandbox) => Chromium.launch(sandbox, { executable: '/usr/bin/chromium' }),
    // A restarted Chromium writes its port anew; a file left from the last run names a dead one.
    restart: (sandbox) => rmSync(`${sandbox.home}/.config/chromium/DevToolsActivePort`,
      { force: true }),
    userManifest: '.config/chromium/NativeMessagingHosts/com.quorvalin.autofill.json',
  },
  firefox: {
    // At every start: WebDriver's recommended preferences would leave the add-ons installed for
    // every user out of the profile's next start.
    launch: (sandbox) => Firefox.launch(sandbox, { systemAddOns: true }),
    restart: () => {},
    userManifest: '.mozilla/native-messaging-hosts/com.quorvalin.autofill.json',
  },
};

/**
 * Answers the desktop's next prompt in its window as a user does (scripts/lib/private-x.sh's
 * answer_prompt, with xdotool): the master password typed into each of its `fields` password
 * fields, then its button. Fails when `pending`, the page's call, ends without the prompt.
 */
async function answerPrompt(fields, pending) {
  const answerer = spawn('timeout', [String(kPromptLimitSeconds), 'bash', '-c',
    'source "$0" && answer_prompt "$1" "$2"', kPrivateX, String(fields), kMasterPassword],
  { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  answerer.stderr.on('data', (chunk) => { errors += chunk; });
  const answered = new Promise((resolve) => answerer.once('exit', (code) => resolve(code)));
  // The answerer returns once the window is gone, which may be just after the page has its
  // answer; a page that ends with no prompt shown leaves it waiting.
  const ended = pending.then((result) => new Promise((resolve) =>
    setTimeout(() => resolve({ result }), 5000)));
  const code = await Promise.race([answered, ended]);
  if (typeof code === 'object') {
    answerer.kill();
    expectOk(code.result);
    assert.fail(`the page's call ended without the desktop's prompt: ${JSON.stringify(code.result)}`);
  }
  assert.equal(code, 0, `the desktop's prompt was not answered: ${errors}`);
}

/** Registers `user` from the page and signs in; returns the server's verdicts. */
async function registerAndSignIn(browser, page, user) {
  const registering = page.call('rp.register', { user });
  assert.match((await answerConsent(browser, kContinue, registering)).text,
    new RegExp(`\\b${user}\\b`));
  // A new vault: the master password is chosen, typed twice.
  await answerPrompt(2, registering);
  const registration = expectOk(await registering);
  return { registration, signIn: await signIn(browser, page) };
}

/** Signs in from the page: the consent window, then the desktop's master password. */
async function signIn(browser, page) {
  const signingIn = page.call('rp.signIn', {});
  await answerConsent(browser, kContinue, signingIn);
  await answerPrompt(1, signingIn);
  return expectOk(await signingIn);
}

function expectOk(result) {
  assert.equal(result.ok, true, `${JSON.stringify(result)}; the installed bundle's programs ` +
    `running now: ${describePrograms()}`);
  return result;
}

/**
 * The programs of the installed bundle that run as this test's user (installed.sh gives it a user
 * of its own): the only ones it stops.
 * @param {string} [executable]  one program only
 */
function ownPrograms(executable = `${kInstalledBundle}/`) {
  return processesRunning(executable).filter((pid) => {
    try {
      return statSync(`/proc/${pid}`).uid === process.getuid();
    } catch {
      return false;
    }
  });
}

/** This user's programs of the installed bundle, each with its HOME, for a failure's message. */
function describePrograms() {
  return ownPrograms().map((pid) => {
    let home = '';
    try {
      home = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
        .find((v) => v.startsWith('HOME=')) ?? '';
    } catch {
      // gone meanwhile
    }
    return `${pid} ${executableOf(pid)} ${home}`;
  });
}

/**
 * A sandbox for the installed bundle whose programs reach the private X server, where the
 * desktop asks in its window: neither the test prompts nor a vault named by the test, as a user
 * runs it.
 */
function installedSandbox() {
  const sandbox = new Sandbox({ bundle: kInstalledBundle });
  const environment = sandbox.environment.bind(sandbox);
  sandbox.environment = (extra = {}) => {
    const result = environment({ ...extra, DISPLAY: process.env.DISPLAY });
    delete result.QV_DESKTOP_TEST_PROMPTS;
    delete result.QV_DESKTOP_VAULT;
    return result;
  };
  return sandbox;
}

/** Stops what this run started from the installed bundle or in the sandbox; removes it. */
async function disposeOf(sandbox) {
  await stopProcesses(ownPrograms());
  await stopProcesses(processesMentioning(`${sandbox.directory}/`));
  rmSync(sandbox.directory, { recursive: true, force: true });
}

/**
 * Has the package installed over itself, as an upgrade does, with none of this user's desktops
 * running: installed.sh, as root, does it when asked through its named pipes.
 */
async function upgrade(sandbox) {
  await stopProcesses(ownPrograms(sandbox.desktopExecutable), 'SIGTERM');
  writeFileSync(process.env.QV_UPGRADE_REQUEST, 'upgrade\n');
  const status = readFileSync(process.env.QV_UPGRADE_ANSWER, 'utf8').trim();
  assert.equal(status, '0', 'dpkg -i over the installed package failed');
}

for (const [name, driver] of Object.entries(kBrowsers)) {
  describe(`${name} with the package installed`, () => {
    let sandbox;
    let rp;
    let browser;
    before(async () => {
      // The extension counts the desktop as running when a process of this user runs it.
      assert.deepEqual(describePrograms(), [], 'programs of the installed bundle run already');
      sandbox = installedSandbox();
      rp = await startRelyingParty();
    });
    after(async () => {
      await browser?.close();
      await rp?.close();
      if (sandbox !== undefined) {
        keepLogs({ sandbox, name: `package-${name}` });
        await disposeOf(sandbox);
      }
    });

    it('creates and uses a passkey, and again after an upgrade and a restart', async () => {
      browser = await driver.launch(sandbox);
      let page = await browser.openPage(`${rp.origin}/`);
      const { registration, signIn: first } = await registerAndSignIn(browser, page, 'alice');
      assert.equal(first.server.credentialId, registration.server.credentialId);
      assert.ok(ownPrograms(sandbox.desktopExecutable).length > 0,
        'the installed bundle\'s desktop served the requests');
      await browser.close();
      browser = undefined;

      await upgrade(sandbox);
      driver.restart(sandbox);
      browser = await driver.launch(sandbox);
      page = await browser.openPage(`${rp.origin}/`);
      const again = await signIn(browser, page);
      assert.equal(again.server.credentialId, registration.server.credentialId);
      assert.deepEqual(sandbox.desktopRequests().filter((r) => r.startsWith('passkey')),
        ['passkeyRegistration', 'passkeyAssertion', 'passkeyAssertion']);
      assert.equal(existsSync(`${sandbox.home}/${driver.userManifest}`), false,
        'a per-user host manifest appeared');
    });
  });
}
