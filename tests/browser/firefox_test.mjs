// The extension in real Firefox, installed as a temporary add-on: a passkey registered and
// used from the page through the consent window and the desktop the host launches, both
// verified by the relying party's server.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { kContinue, answerConsent } from './lib/consent.mjs';
import { openWorld } from './lib/world.mjs';

describe('Firefox with the host installed', () => {
  let world;
  before(async () => {
    world = await openWorld({ browser: 'firefox', name: 'firefox' });
  });
  after(() => world?.close());

  it('registers and signs in with the desktop, both verified by the server', async () => {
    const { page, browser, sandbox } = world;
    const registering = page.call('rp.register', { user: 'alice' });
    assert.match((await answerConsent(browser, kContinue, registering)).text,
      /Create a passkey for alice/);
    const registration = await registering;
    assert.equal(registration.ok, true, JSON.stringify(registration));
    assert.equal(registration.client.isPublicKeyCredential, true);

    const signingIn = page.call('rp.signIn', {});
    await answerConsent(browser, kContinue, signingIn);
    const signIn = await signingIn;
    assert.equal(signIn.ok, true, JSON.stringify(signIn));
    assert.equal(signIn.server.credentialId, registration.server.credentialId);
    assert.deepEqual(sandbox.desktopRequests().filter((r) => r.startsWith('passkey')),
      ['passkeyRegistration', 'passkeyAssertion']);
  });
});
