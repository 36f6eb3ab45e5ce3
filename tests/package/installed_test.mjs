// The installed package in real browsers, as a user gets it: headless Chromium started through
// Debian's /usr/bin/chromium and Firefox ESR, each with a fresh profile, no extension loaded by
// hand and no per-user host manifest. A page on localhost creates a passkey and signs in with it
// (both verified by the relying party's server) through the packaged extension, the system-wide
// host manifest and the installed bundle's desktop, whose prompt window on a private X server is
// answered as a user would; then the package is installed again over itself (an upgrade) and the
// restarted browser signs in again: the extension stayed and the passkey, kept in the user's
// home, too. Run by installed.sh with the package installed, as a user of its own (after
// prerequisites.mjs).
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync }
  from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { dirname } from 'node:path';
import { Chromium } from '../browser/lib/chromium.mjs';
import { kContinue, answerConsent } from '../browser/lib/consent.mjs';
import { answerPrompt, startPrivateX } from '../browser/lib/desktop_prompt.mjs';
import { Firefox } from '../browser/lib/firefox.mjs';
import { executableOf, processesMentioning, processesRunning, stopProcesses }
  from '../browser/lib/processes.mjs';
import { startRelyingParty } from '../browser/lib/relying_party.mjs';
import { Sandbox } from '../browser/lib/sandbox.mjs';
import { keepLogs } from '../browser/lib/world.mjs';

const kInstalledBundle = '/usr/lib/quorvalin/Quorvalin.app';
const kPassword = 'the package test\'s master password';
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

function expectOk(result) {
  assert.equal(result.ok, true, `${JSON.stringify(result)}; the installed bundle's programs ` +
    `running now: ${describePrograms()}`);
  return result;
}

/**
 * The page's call `pending`, with the consent window answered and then the desktop's prompt, its
 * master password typed into its `fields` password fields as a user does. A call that fails
 * before the prompt shows fails with the page's result.
 */
async function answered(browser, display, pending, fields) {
  await answerConsent(browser, kContinue, pending);
  const failed = pending.then((result) => (result.ok ? new Promise(() => {}) : result));
  const first = await Promise.race([answerPrompt({ display, password: kPassword, fields }),
    failed.then((result) => ({ result }))]);
  if (first.result !== undefined) expectOk(first.result);
  return expectOk(await pending);
}

/**
 * What the user keeps in the home, by path: the vault and the credential identity store (file
 * contents; the vault's only as its size, SQLite may rewrite pages).
 */
function keptInHome(sandbox) {
  const kept = {};
  const vault = `${dirname(sandbox.socketPath)}/vault.sqlite3`;
  if (existsSync(vault)) kept[vault] = 'present';
  const identities = `${sandbox.home}/.local/state/com.quorvalin.platform/credential-identities`;
  for (const file of existsSync(identities) ? readdirSync(identities) : []) {
    kept[`${identities}/${file}`] = readFileSync(`${identities}/${file}`, 'utf8');
  }
  return kept;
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
    const directory = mkdtempSync('/tmp/qvx.');
    let x;
    let sandbox;
    let rp;
    let browser;
    before(async () => {
      // The extension counts the desktop as running when a process of this user runs it.
      assert.deepEqual(describePrograms(), [], 'programs of the installed bundle run already');
      x = await startPrivateX(directory);
      sandbox = new Sandbox({ bundle: kInstalledBundle, display: x.display });
      rp = await startRelyingParty();
    });
    after(async () => {
      await browser?.close();
      await rp?.close();
      if (sandbox !== undefined) {
        keepLogs({ sandbox, name: `package-${name}` });
        await disposeOf(sandbox);
      }
      await x?.close();
      rmSync(directory, { recursive: true, force: true });
    });

    it('creates and uses a passkey, and again after an upgrade and a restart', async () => {
      browser = await driver.launch(sandbox);
      let page = await browser.openPage(`${rp.origin}/`);
      // A new vault: the master password is chosen, typed twice; then typed once to sign in.
      const registration = await answered(browser, x.display,
        page.call('rp.register', { user: 'alice' }), 2);
      const first = await answered(browser, x.display, page.call('rp.signIn', {}), 1);
      assert.equal(first.server.credentialId, registration.server.credentialId);
      assert.ok(ownPrograms(sandbox.desktopExecutable).length > 0,
        'the installed bundle\'s desktop served the requests');
      await browser.close();
      browser = undefined;

      const kept = keptInHome(sandbox);
      assert.equal(Object.keys(kept).length >= 2, true,
        `no vault or identity store in the home: ${JSON.stringify(kept)}`);
      await upgrade(sandbox);
      assert.deepEqual(keptInHome(sandbox), kept, 'the upgrade changed what the user keeps');
      driver.restart(sandbox);
      browser = await driver.launch(sandbox);
      page = await browser.openPage(`${rp.origin}/`);
      // The upgraded desktop starts locked: the master password again.
      const again = await answered(browser, x.display, page.call('rp.signIn', {}), 1);
      assert.equal(again.server.credentialId, registration.server.credentialId);
      assert.equal(again.server.userVerified, true);
      assert.deepEqual(sandbox.desktopRequests().filter((r) => r.startsWith('passkey')),
        ['passkeyRegistration', 'passkeyAssertion', 'passkeyAssertion']);
      assert.equal(existsSync(`${sandbox.home}/${driver.userManifest}`), false,
        'a per-user host manifest appeared');
    });
  });
}
