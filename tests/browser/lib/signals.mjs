// A site's signals about its user's passkeys, as the desktop applies them: a passkey the site
// no longer lists is no longer offered and is again once listed again; a new user name reaches
// the vault and the credential identity store.
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { kContinue, answerConsent } from './consent.mjs';
import { desktopCommand } from './conditional.mjs';
import { storedIdentities } from './identity_store.mjs';
import { waitFor } from './wait.mjs';

/**
 * Registers a passkey of `user` through the consent window and the desktop.
 * @returns {Promise<{credentialId: string, userHandle: string, userName: string}>} its identity,
 *   as the credential identity store offers it
 */
export async function registerOffered(world, user) {
  const registering = world.page.call('rp.register', { user });
  await answerConsent(world.browser, kContinue, registering);
  const registration = await registering;
  assert.equal(registration.ok, true, JSON.stringify(registration));
  const id = registration.server.credentialId;
  const identity = storedIdentities(world.sandbox, 'localhost').find((i) => i.credentialId === id);
  assert.ok(identity, 'the new passkey is offered');
  return identity;
}

/**
 * @param {() => any} worldOf  the browser session (page, browser, sandbox)
 * @param {{refusesSignIn?: (user: string) => Promise<void>}} options  asserts that a sign-in of
 *   `user` is neither offered nor signed by the desktop (where the browser lets a test keep the
 *   request from its own WebAuthn)
 */
export function describeSignals(worldOf, { refusesSignIn } = {}) {
  const offered = (world, id) =>
    storedIdentities(world.sandbox, 'localhost').find((i) => i.credentialId === id);
  const vaultRow = (world, id) => desktopCommand(world.sandbox, ['passkeys', 'list']).stdout
    .split('\n').find((row) => row.startsWith(`${id}\t`));
  const signal = (world, method, options) =>
    world.page.evaluate(`PublicKeyCredential.${method}(${JSON.stringify(options)})`);

  const kSignals = [
    ['signalAllAcceptedCredentials leaving a passkey out hides it; listing it again offers it again',
      'judy', async (world, { credentialId, userHandle }) => {
        const listing = (ids) => signal(world, 'signalAllAcceptedCredentials',
          { rpId: 'localhost', userId: userHandle, allAcceptedCredentialIds: ids });
        await listing([]);
        await waitFor(() => !offered(world, credentialId), 'the desktop to hide the passkey');
        assert.match(vaultRow(world, credentialId), /\tjudy\thidden$/);
        await refusesSignIn?.('judy');

        await listing([credentialId]);
        await waitFor(() => offered(world, credentialId), 'the desktop to offer the passkey again');
        assert.match(vaultRow(world, credentialId), /\tjudy$/);
        const signingIn = world.page.call('rp.signIn', { user: 'judy' });
        await answerConsent(world.browser, kContinue, signingIn);
        const signIn = await signingIn;
        assert.equal(signIn.ok, true, JSON.stringify(signIn));
        assert.equal(signIn.server.credentialId, credentialId);
      }],
    ['signalCurrentUserDetails renames the passkey in the vault and the identity store',
      'kim', async (world, { credentialId, userHandle }) => {
        await signal(world, 'signalCurrentUserDetails',
          { rpId: 'localhost', userId: userHandle, name: 'kim.new', displayName: 'Kim New' });
        await waitFor(() => offered(world, credentialId)?.userName === 'kim.new',
          'the identity store to show the new user name');
        assert.match(vaultRow(world, credentialId), /\tkim\.new$/);
      }],
  ];
  for (const [what, user, check] of kSignals) {
    it(what, async () => {
      const world = worldOf();
      await check(world, await registerOffered(world, user));
      assert.ok(world.sandbox.desktopRequests().includes('credentialSignal'));
    });
  }
}
