// The extension in real Chromium where the native host was never installed: a request the user
// sends to Quorvalin goes to the browser's own WebAuthn instead (here Chromium's virtual
// authenticator), and the relying party's server verifies it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { kContinue, answerConsent } from './lib/consent.mjs';
import { kExtensionOrigin } from './lib/chromium.mjs';
import { openWorld } from './lib/world.mjs';

describe('Chromium without the host', () => {
  let world;
  before(async () => {
    world = await openWorld({ browser: 'chromium', installHost: false, name: 'chromium-without-host' });
  });
  after(() => world?.close());

  it('says so in the toolbar popup, with a link to how to install the host', async () => {
    const popup = await world.browser.openPage(`${kExtensionOrigin}/popup.html`);
    const shown = await popup.evaluateWhenReady(`document.body.dataset.ready === 'true' && {
      host: document.getElementById('host').textContent,
      link: [...document.querySelectorAll('a')].map((a) => a.getAttribute('href')) }`,
    'the popup to show the status');
    await popup.close();
    assert.deepEqual(shown, { host: 'no', link: ['install.html'] });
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
});
