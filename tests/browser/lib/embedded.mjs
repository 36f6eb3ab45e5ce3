// Embedded sign-in, the same cases in either browser: the relying party's page puts another
// site's sign-in page in a frame, and that frame may hold a frame of its own. The frame's site
// registers a passkey at the desktop from a tab of its own first, the relying party from its
// page; the server checks that the sign-in's client data names the page around the frame.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { kContinue, answerConsent, settle } from './consent.mjs';
import { startRelyingParty } from './relying_party.mjs';
import { waitFor } from './wait.mjs';

/** @param {() => object} worldOf  the group's world (openWorld), once it is open */
export function embeddedSignIn(worldOf) {
  describe('in a frame of another origin', () => {
    let site;
    before(async () => {
      const { browser, page } = worldOf();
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
      const ours = page.call('rp.register', { user: 'ivy' });
      await answerConsent(browser, kContinue, ours);
      assert.equal((await ours).ok, true, JSON.stringify(await ours));
    });
    after(async () => {
      await worldOf().page.call('rp.removeFrames');
      await site?.close();
    });

    const framed = (allow, call = 'signIn', afterClick = false) => worldOf().page.call(
      'rp.inFrame', { src: `${site.origin}/`, allow, call, afterClick,
        request: { user: 'ivy', topOrigin: worldOf().rp.origin } });
    // A frame of the page's own origin in the site's frame (A in B in A), each frame element
    // with its `allow`: cross-origin, since an ancestor is, and allowed only where both frame
    // elements delegate the feature.
    const inFrameInFrame = (outerAllow, innerAllow) => {
      const { page, rp } = worldOf();
      return page.call('rp.inFrame', { src: `${site.origin}/`, allow: outerAllow, call: 'inFrame',
        request: { src: `${rp.origin}/`, allow: innerAllow, call: 'signIn',
          request: { user: 'ivy', topOrigin: rp.origin } } });
    };
    const kGet = 'publickey-credentials-get';

    it('signs in where its policy allows it, crossOrigin and topOrigin checked by the server',
      async () => {
        const { browser, rp } = worldOf();
        const pending = framed('publickey-credentials-get');
        const { text } = await answerConsent(browser, kContinue, pending);
        assert.ok(text.includes(`${site.origin} inside ${rp.origin}`), text);
        const signIn = await pending;
        assert.equal(signIn.ok, true, JSON.stringify(signIn));
        assert.deepEqual([signIn.server.crossOrigin, signIn.server.topOrigin], [true, rp.origin]);
      });

    it('signs in from a frame of the page\'s origin in a frame of another, as cross-origin',
      async () => {
        const { browser, rp } = worldOf();
        const pending = inFrameInFrame(kGet, kGet);
        const { text } = await answerConsent(browser, kContinue, pending);
        assert.ok(text.includes(`${rp.origin} inside ${rp.origin}`), text);
        const signIn = await pending;
        assert.equal(signIn.ok, true, JSON.stringify(signIn));
        assert.deepEqual([signIn.server.crossOrigin, signIn.server.topOrigin], [true, rp.origin]);
      });

    it('signs up where its policy allows it, after a click in it', async () => {
      const { browser, page, rp } = worldOf();
      const pending = framed('publickey-credentials-create', 'register', true);
      await page.clickAt(await waitFor(() => page.call('rp.frameClickTarget'),
        'the frame to wait for its click'));
      const { text } = await answerConsent(browser, kContinue, pending);
      assert.ok(text.includes(`${site.origin} inside ${rp.origin}`), text);
      const registration = await pending;
      assert.equal(registration.ok, true, JSON.stringify(registration));
      assert.deepEqual([registration.server.crossOrigin, registration.server.topOrigin],
        [true, rp.origin]);
    });

    it('answers a sandboxed frame\'s capability questions (an opaque origin, not served)',
      async () => {
        const told = await worldOf().page.call('rp.inFrame', { src: `${site.origin}/`, allow: '',
          sandbox: 'allow-scripts', call: 'capabilities', request: {} });
        assert.equal(typeof told.platform, 'boolean', JSON.stringify(told));
        assert.equal(typeof told.client, 'object', JSON.stringify(told));
      });

    // Refused with NotAllowedError before anyone is asked, as the browser refuses them.
    const kRefused = [
      ['a sign-in from a frame whose policy does not allow it', () => framed('')],
      ['a sign-up from a frame allowed to, with no click in it',
        () => framed('publickey-credentials-create', 'register')],
      ['a sign-in from a frame in an allowed frame that does not pass it on',
        () => inFrameInFrame(kGet, '')],
      ['a sign-in from a frame allowed by a frame that may not itself',
        () => inFrameInFrame('', kGet)],
    ];
    for (const [what, call] of kRefused) {
      it(`refuses ${what}`, async () => {
        const { browser, sandbox } = worldOf();
        const asked = sandbox.desktopRequests().length;
        const { result, consent } = await settle(browser, kContinue, call());
        assert.equal(consent, undefined, 'a consent window opened');
        assert.equal(result.error?.name, 'NotAllowedError', JSON.stringify(result));
        assert.equal(sandbox.desktopRequests().length, asked, 'the desktop was asked');
      });
    }
  });
}
