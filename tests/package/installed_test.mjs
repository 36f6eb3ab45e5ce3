// The installed package in real browsers, as a user gets it: headless Chromium started through
// Debian's /usr/bin/chromium and Firefox ESR, each with a fresh profile, no extension loaded by
// hand and no per-user host manifest. A page on localhost creates a passkey and signs in with it
// (both verified by the relying party's server) through the packaged extension, the system-wide
// host manifest and the installed bundle's desktop; then the package is installed again over
// itself (an upgrade) and the restarted browser signs in again: the extension stayed and the
// passkey, kept in the user's home, too. Run by installed.sh, as root, with the package installed
// (after prerequisites.mjs).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { Chromium } from '../browser/lib/chromium.mjs';
import { kContinue, answerConsent } from '../browser/lib/consent.mjs';
import { Firefox } from '../browser/lib/firefox.mjs';
import { startRelyingParty } from '../browser/lib/relying_party.mjs';
import { executableOf, processesMentioning, processesRunning, stopProcesses }
  from '../browser/lib/processes.mjs';
import { Sandbox } from '../browser/lib/sandbox.mjs';
import { keepLogs } from '../browser/lib/world.mjs';

const kInstalledBundle = '/usr/lib/quorvalin/Quorvalin.app';
const kBrowsers = {
  chromium: {
    launch: (sandbox) => Chromium.launch(sandbox, { executable: '/usr/bin/chromium' }),
    // A restarted Chromium writes its port anew; a file left from the last run names a dead one.
    restart: (sandbox) => rmSync(`${sandbox.home}/.config/chromium/DevToolsActivePort`,
      { force: true }),
    userManifest: '.config/chromium/NativeMessagingHosts/com.quorvalin.autofill.json',
  },
  firefox: {
    launch: (sandbox) => Firefox.launch(sandbox),
    restart: () => {},
    userManifest: '.mozilla/native-messaging-hosts/com.quorvalin.autofill.json',
  },
};

/** Registers `user` from the page and signs in; returns the server's verdicts. */
async function registerAndSignIn(browser, page, user) {
  const registering = page.call('rp.register', { user });
  assert.match((await answerConsent(browser, kContinue, registering)).text,
    new RegExp(`\\b${user}\\b`));
  const registration = expectOk(await registering);
  return { registration, signIn: await signIn(browser, page) };
}

async function signIn(browser, page) {
  const signingIn = page.call('rp.signIn', {});
  await answerConsent(browser, kContinue, signingIn);
  return expectOk(await signingIn);
}

function expectOk(result) {
  assert.equal(result.ok, true, `${JSON.stringify(result)}; the installed bundle's programs ` +
    `running now (another browser's count as the desktop running): ${describePrograms()}`);
  return result;
}

/**
 * The programs of the installed bundle that this run started (their environment carries the
 * run's mark): the only ones it stops. While the package is installed, another browser on the
 * machine may start the bundle's programs too; they are described, never stopped.
 * @param {string} [executable]  one program only
 */
function ownPrograms(executable = `${kInstalledBundle}/`) {
  const mark = `QV_PACKAGE_TEST_RUN=${process.env.QV_PACKAGE_TEST_RUN}`;
  return processesRunning(executable).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(mark);
    } catch {
      return false;
    }
  });
}

/** The installed bundle's running programs, each with its HOME, for a failure's message. */
function describePrograms() {
  return processesRunning(`${kInstalledBundle}/`).map((pid) => {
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

/** A sandbox for the installed bundle whose programs carry this run's mark. */
function installedSandbox() {
  const sandbox = new Sandbox({ bundle: kInstalledBundle });
  const environment = sandbox.environment.bind(sandbox);
  sandbox.environment = (extra = {}) =>
    environment({ ...extra, QV_PACKAGE_TEST_RUN: process.env.QV_PACKAGE_TEST_RUN });
  return sandbox;
}

/** Stops what this run started from the installed bundle or in the sandbox; removes it. */
async function disposeOf(sandbox) {
  await stopProcesses(ownPrograms());
  await stopProcesses(processesMentioning(`${sandbox.directory}/`));
  rmSync(sandbox.directory, { recursive: true, force: true });
}

/** Installs the package over itself, as an upgrade does, with none of this run's desktops. */
async function upgrade(sandbox) {
  await stopProcesses(ownPrograms(sandbox.desktopExecutable), 'SIGTERM');
  const run = spawnSync('dpkg', ['-i', process.env.QV_PACKAGE_FILE], { encoding: 'utf8' });
  assert.equal(run.status, 0, `dpkg -i over the installed package: ${run.stderr}${run.stdout}`);
}

for (const [name, driver] of Object.entries(kBrowsers)) {
  describe(`${name} with the package installed`, () => {
    let sandbox;
    let rp;
    let browser;
    before(async () => {
      // The extension counts the desktop as running when any program of its bundle runs one.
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
