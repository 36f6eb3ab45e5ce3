// The extension in real Chromium where the native host was never installed: a request the user
// sends to Quorvalin goes to the browser's own WebAuthn instead (here Chromium's virtual
// authenticator), and the relying party's server verifies it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { kContinue, answerConsent } from './lib/consent.mjs';
import { kExtensionOrigin } from './lib/chromium.mjs';
import { renameSync } from 'node:fs';
import { waitFor } from './lib/wait.mjs';
import { callWithoutExtension, openWorld, withPlatformAuthenticator } from './lib/world.mjs';

describe('Chromium without the host', () => {
  let world;
  before(async () => {
    world = await openWorld({ browser: 'chromium', installHost: false, name: 'chromium-without-host' });
  });
  after(() => world?.close());

  const popupShows = async () => {
    const popup = await world.browser.openPage(`${kExtensionOrigin}/popup.html`);
    const shown = await popup.evaluateWhenReady(`document.body.dataset.ready === 'true' && {
      host: document.getElementById('host').textContent,
      desktop: document.getElementById('desktop').textContent,
      link: [...document.querySelectorAll('a')].map((a) => a.getAttribute('href')) }`,
    'the popup to show the status');
    await popup.close();
    return shown;
  };

  it('says so in the toolbar popup, with a link to how to install the host', async () => {
    const { host, link } = await popupShows();
    assert.deepEqual({ host, link }, { host: 'no', link: ['install.html'] });
  });

  it('tells the page only what the browser says about authenticators', async () => {
    const told = await world.page.call('rp.capabilities');
    assert.equal(told.platform, false);
    assert.deepEqual(told, await callWithoutExtension(world, 'rp.capabilities'));
  });

  it('falls back to the browser\'s own passkeys', async () => {
    const { page, browser, sandbox } = world;
    const virtual = await page.addVirtualAuthenticator();
    const pending = page.call('rp.register', { user: 'erin' });
    await answerConsent(browser, kContinue, pending);
    const result = await pending;
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal((await page.virtualCredentials(virtual)).length, 1);
    assert.deepEqual(sandbox.desktopEvents(), [], 'a desktop started without a host');
  });

  it('tells the page of a platform authenticator only once the desktop can be reached',
    async () => {
      // The host installed, with no desktop it could start; then the desktop back in place.
      const { sandbox, page } = world;
      await page.send('WebAuthn.disable');  // the tab's virtual authenticator would say yes itself
      const browsers = await callWithoutExtension(world, 'rp.capabilities');
      const hidden = `${sandbox.desktopExecutable}.away`;
      renameSync(sandbox.desktopExecutable, hidden);
      sandbox.host(['--install', '--browser', 'chromium']);
      try {
        const { host, desktop } = await popupShows();
        assert.deepEqual({ host, desktop }, { host: 'yes', desktop: 'no' });
        assert.deepEqual(await page.call('rp.capabilities'), browsers);
      } finally {
        renameSync(hidden, sandbox.desktopExecutable);
      }
      const expected = withPlatformAuthenticator(browsers);
      await waitFor(async () => (await page.call('rp.capabilities')).platform,
        'the page to be told of a platform authenticator');
      assert.deepEqual(await page.call('rp.capabilities'), expected);
    });
});
