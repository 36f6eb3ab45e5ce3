// The extension in real Firefox, installed as a temporary add-on: a passkey registered and
// used from the page through the consent window and the desktop the host launches, both
// verified by the relying party's server.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { kAnother, kContinue, answerConsent, nextConsent } from './lib/consent.mjs';
import { embeddedSignIn } from './lib/embedded.mjs';
import { waitFor } from './lib/wait.mjs';
import { describeHostilePage } from './lib/hostile_page.mjs';
import { describeConditional } from './lib/conditional.mjs';
import { describeSignals, registerOffered } from './lib/signals.mjs';
import { callWithoutExtension, openWorld, withPlatformAuthenticator } from './lib/world.mjs';
import { storedCredentialIds } from './lib/identity_store.mjs';

describe('Firefox with the host installed', () => {
  let world;
  before(async () => {
    world = await openWorld({ browser: 'firefox', name: 'firefox', virtualAuthenticators: true });
  });
  after(() => world?.close());

  it('registers and signs in with the desktop, both verified by the server', async () => {
    const { page, browser, sandbox } = world;
    const registering = page.call('rp.register', { user: 'alice' });
    assert.match((await answerConsent(browser, kContinue, registering)).text,
      /wants to create a passkey\s+Account:\s+alice\b/);
    const registration = await registering;
    assert.equal(registration.ok, true, JSON.stringify(registration));
    assert.equal(registration.client.isPublicKeyCredential, true);
    assert.deepEqual(registration.server.extensions, { credProps: { rk: true } });
    assert.deepEqual(registration.client.looks.ownKeys, []);
    assert.equal(registration.client.looks.gettersAgree, true);

    const signingIn = page.call('rp.signIn', {});
    await answerConsent(browser, kContinue, signingIn);
    const signIn = await signingIn;
    assert.equal(signIn.ok, true, JSON.stringify(signIn));
    assert.equal(signIn.server.credentialId, registration.server.credentialId);
    assert.deepEqual(sandbox.desktopRequests().filter((r) => r.startsWith('passkey')),
      ['passkeyRegistration', 'passkeyAssertion']);
    assert.deepEqual(signIn.client.looks.ownKeys, []);
  });

  it('serves a site\'s signal the browser lacks: a passkey signalled unknown is no longer offered', async () => {
    const { page, sandbox } = world;
    const { credentialId: id } = await registerOffered(world, 'ivan');
    await page.evaluate(`PublicKeyCredential.signalUnknownCredential({ rpId: 'localhost', credentialId: '${id}' })`);
    await waitFor(() => !storedCredentialIds(sandbox, 'localhost').includes(id), 'the desktop to hide the passkey');
    assert.ok(sandbox.desktopRequests().includes('credentialSignal'));
  });

  describeSignals(() => world);

  it('gives the client extension outputs Firefox\'s own WebAuthn gives', async () => {
    // The same ceremonies through the desktop and through Firefox's virtual authenticator, which
    // has no large blobs (nor does Firefox know credBlob). It has hmac-secret, so hmacCreateSecret
    // is left out: ours says false, as for an authenticator without it. The virtual
    // authenticator refuses a sign-in that also names a credential it does not hold, so its
    // passkey has a user of its own, and the sign-in naming it alone goes to the browser at once.
    const { page, browser } = world;
    const extensions = { credProps: true, largeBlob: { support: 'preferred' }, credBlob: 'AQID' };
    const signInExtensions = { appid: world.rp.origin, largeBlob: { read: true },
      getCredBlob: true };
    const through = async (label, call, request) => {
      const pending = page.call(call, request);
      if (label !== undefined) await answerConsent(browser, label, pending);
      const result = await pending;
      assert.equal(result.ok, true, `${call} ${label}: ${JSON.stringify(result)}`);
      return result;
    };
    const authenticator = await browser.addVirtualAuthenticator();
    try {
      const ours = await through(kContinue, 'rp.register', { user: 'grace', extensions });
      const browsers = await through(kAnother, 'rp.register', { user: 'grace-key', extensions });
      assert.equal(ours.client.authenticatorAttachment, 'platform', 'not answered by the desktop');
      assert.equal(browsers.client.authenticatorAttachment, 'cross-platform');
      assert.deepEqual(ours.client.extensions, browsers.client.extensions);
      const ourSignIn = await through(kContinue, 'rp.signIn',
        { user: 'grace', extensions: signInExtensions });
      const browsersSignIn = await through(undefined, 'rp.signIn',
        { user: 'grace-key', extensions: signInExtensions });
      assert.equal(ourSignIn.server.credentialId, ours.server.credentialId);
      assert.equal(browsersSignIn.server.credentialId, browsers.server.credentialId);
      assert.deepEqual(ourSignIn.client.extensions, browsersSignIn.client.extensions);
    } finally {
      await browser.removeVirtualAuthenticator(authenticator);
    }
  });

  it('replaces functions that read as the browser\'s own', async () => {
    // A page outside the extension's matches sees the browser's own functions.
    assert.deepEqual(await world.page.call('rp.functions'),
      await callWithoutExtension(world, 'rp.functions'));
  });

  it('tells the page that the desktop serves as a platform authenticator', async () => {
    assert.deepEqual(await world.page.call('rp.capabilities'), withPlatformAuthenticator(
      await callWithoutExtension(world, 'rp.capabilities')));
  });

  it('raises a tiny timeout to Firefox\'s lowest, 15 s, and then ends with NotAllowedError',
    async () => {
      const { page, browser, sandbox } = world;
      const asked = sandbox.desktopRequests().length;
      const pending = page.call('rp.signIn', { timeout: 1 });
      const consent = await nextConsent(browser, pending);
      const result = await pending;
      assert.equal(result.error?.name, 'NotAllowedError', JSON.stringify(result));
      assert.ok(result.elapsedMs >= 15000, `ended after ${result.elapsedMs} ms`);
      await waitFor(async () => !(await consent.isOpen()), 'the consent window to close');
      assert.equal(sandbox.desktopRequests().length, asked, 'the desktop was asked');
    });

  describeHostilePage(() => world, { focusMoves: true, laterReplacesEarlier: true });

  embeddedSignIn(() => world);

  describeConditional(() => world, { proves: false });
});
