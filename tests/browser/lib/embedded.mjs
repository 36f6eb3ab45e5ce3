// Embedded sign-in, the same cases in either browser: the relying party's page puts another
// site's sign-in page in a frame. The frame's site registers a passkey at the desktop from a tab
// of its own first; its server checks that the sign-in's client data names the page around it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { kContinue, answerConsent, settle } from './consent.mjs';
import { startRelyingParty } from './relying_party.mjs';

/** @param {() => object} worldOf  the group's world (openWorld), once it is open */
export function embeddedSignIn(worldOf) {
  describe('in a frame of another origin', () => {
    let site;
    before(async () => {
      const { browser } = worldOf();
      site = await startRelyingParty();
      const tab = await browser.openPage(`${site.origin}/`);
      try {
        const registering = tab.call('rp.register', { user: 'ivy' });
        await answerConsent(browser, kContinue, registering);
        const registration = await registering;
        assert.equal(registration.ok, true, JSON.stringify(registration));
      } finally {
        await tab.close();
      }
    });
    after(async () => {
      await worldOf().page.call('rp.removeFrames');
      await site?.close();
    });

    const signInFramed = (allow) => worldOf().page.call('rp.inFrame', {
      src: `${site.origin}/`, allow, call: 'signIn',
      request: { user: 'ivy', topOrigin: worldOf().rp.origin },
    });

    it('signs in where its policy allows it, crossOrigin and topOrigin checked by the server',
      async () => {
        const { browser, rp } = worldOf();
        const pending = signInFramed('publickey-credentials-get');
        const { text } = await answerConsent(browser, kContinue, pending);
        assert.ok(text.includes(`${site.origin} inside ${rp.origin}`), text);
        const signIn = await pending;
        assert.equal(signIn.ok, true, JSON.stringify(signIn));
        assert.deepEqual([signIn.server.crossOrigin, signIn.server.topOrigin], [true, rp.origin]);
      });

    it('refuses a frame whose policy does not allow it, before anyone is asked', async () => {
      const { browser, sandbox } = worldOf();
      const asked = sandbox.desktopRequests().length;
      const { result, consent } = await settle(browser, kContinue, signInFramed(''));
      assert.equal(consent, undefined, 'a consent window opened');
      assert.equal(result.error?.name, 'NotAllowedError', JSON.stringify(result));
      assert.equal(sandbox.desktopRequests().length, asked, 'the desktop was asked');
    });
  });
}
