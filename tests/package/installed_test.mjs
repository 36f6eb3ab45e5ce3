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
import { copyFileSync, existsSync, mkdirSync, rmSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { Chromium } from '../browser/lib/chromium.mjs';
import { kContinue, answerConsent } from '../browser/lib/consent.mjs';
import { Firefox } from '../browser/lib/firefox.mjs';
import { startRelyingParty } from '../browser/lib/relying_party.mjs';
import { Sandbox } from '../browser/lib/sandbox.mjs';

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
    new RegExp(`Create a passkey for ${user}`));
  const registration = await registering;
  assert.equal(registration.ok, true, JSON.stringify(registration));
  return { registration, signIn: await signIn(browser, page) };
}

async function signIn(browser, page) {
  const signingIn = page.call('rp.signIn', {});
  await answerConsent(browser, kContinue, signingIn);
  const result = await signingIn;
  assert.equal(result.ok, true, JSON.stringify(result));
  return result;
}

/** Keeps the browser's log and the desktop's events in QV_BROWSER_TEST_LOGS/<name>, if set. */
function keepLogs(sandbox, name) {
  const directory = process.env.QV_BROWSER_TEST_LOGS;
  if (!directory) return;
  mkdirSync(`${directory}/${name}`, { recursive: true });
  for (const file of ['chromium.log', 'firefox.log', 'desktop.events']) {
    const path = `${sandbox.directory}/${file}`;
    if (existsSync(path)) copyFileSync(path, `${directory}/${name}/${file}`);
  }
}

/** Installs the package over itself, as an upgrade does, with no desktop running. */
async function upgrade(sandbox) {
  await sandbox.stopDesktops();
  const run = spawnSync('dpkg', ['-i', process.env.QV_PACKAGE_FILE], { encoding: 'utf8' });
  assert.equal(run.status, 0, `dpkg -i over the installed package: ${run.stderr}${run.stdout}`);
}

for (const [name, driver] of Object.entries(kBrowsers)) {
  describe(`${name} with the package installed`, () => {
    let sandbox;
    let rp;
    let browser;
    before(async () => {
      sandbox = new Sandbox({ bundle: kInstalledBundle });
      rp = await startRelyingParty();
    });
    after(async () => {
      await browser?.close();
      await rp?.close();
      if (sandbox !== undefined) keepLogs(sandbox, `package-${name}`);
      await sandbox?.dispose();
    });

    it('creates and uses a passkey, and again after an upgrade and a restart', async () => {
      browser = await driver.launch(sandbox);
      let page = await browser.openPage(`${rp.origin}/`);
      const { registration, signIn: first } = await registerAndSignIn(browser, page, 'alice');
      assert.equal(first.server.credentialId, registration.server.credentialId);
      assert.ok(sandbox.desktopProcesses().length > 0,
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
