// The extension in real Chromium with the native host installed: the page's passkey calls go
// through the consent window to the desktop the host launches, and the relying party's server
// verifies what the page receives. One browser for the whole group; the cases run in order
// and later ones use what earlier ones registered (alice at the desktop, bob at the browser's
// own virtual authenticator).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { kAnother, kCancel, kContinue, answerConsent, click, nextConsent, settle }
  from './lib/consent.mjs';
import { startRelyingParty } from './lib/relying_party.mjs';
import { embeddedSignIn } from './lib/embedded.mjs';
import { waitFor } from './lib/wait.mjs';
import { callWithoutExtension, openWorld, withPlatformAuthenticator } from './lib/world.mjs';
import { kExtensionOrigin } from './lib/chromium.mjs';
import { describeHostilePage } from './lib/hostile_page.mjs';
import { addStoredIdentity, storedCredentialIds } from './lib/identity_store.mjs';
import { describeConditional } from './lib/conditional.mjs';
import { describeSignals, registerOffered } from './lib/signals.mjs';

const kPasskeyRequests = ['passkeyRegistration', 'passkeyAssertion',
  'passkeyAssertionWithoutUserInterface'];

describe('Chromium with the host installed', () => {
  let world;
  let page;
  let sandbox;
  let browser;
  let virtual;  // the tab's virtual authenticator, added once the desktop-only cases are done
  const passkeyRequests = () => sandbox.desktopRequests().filter((r) => kPasskeyRequests.includes(r));
  const expectError = (result, name) => {
    assert.equal(result.ok, false, `expected ${name}, got ${JSON.stringify(result)}`);
    assert.equal(result.error.name, name, JSON.stringify(result.error));
    assert.equal(result.error.isDOMException, true);
  };

  const setFallback = async (on) => {
    const options = await browser.openPage(`${kExtensionOrigin}/options.html`);
    await options.evaluateWhenReady(`(async () => {
      const box = document.getElementById('fallback');
      if (box === null) return undefined;
      if (box.checked !== ${on}) box.click();
      const ext = globalThis.browser ?? globalThis.chrome;
      return (await ext.storage.local.get('fallback')).fallback === ${on};
    })()`, `the fallback setting to become ${on}`);
    await options.close();
    await page.send('Page.bringToFront');  // the browser's own WebAuthn serves a focused page
  };

  before(async () => {
    world = await openWorld({ browser: 'chromium', name: 'chromium' });
    ({ page, sandbox, browser } = world);
  });
  after(() => world?.close());

  // How a user can say no; each ends the request before anything reaches the desktop.
  const kRefusals = [
    ['clicks "Cancel"', (consent) => click(consent, kCancel), {}],
    ['closes the consent window', (consent) => consent.close(), {}],
  ];
  for (const [how, refuse, options] of kRefusals) {
    it(`ends with NotAllowedError, the desktop untouched, when the user ${how}`, async () => {
      const pending = page.call('rp.register', { user: 'alice', ...options });
      const consent = await nextConsent(browser, pending);
      await refuse(consent);
      expectError(await pending, 'NotAllowedError');
      await waitFor(async () => !(await consent.isOpen()), 'the consent window to close');
      assert.deepEqual(passkeyRequests(), []);
      assert.deepEqual(sandbox.desktopProcesses(), [], 'a desktop started for a refused request');
    });
  }

  it('offers no choice in a consent page whose request is not waiting', async () => {
    // What a consent window shows comes in its URL; the background alone decides whether a
    // request is waiting for it.
    const stale = await browser.openPage(`${kExtensionOrigin}/consent.html?` +
      new URLSearchParams({ request: 'no-such-request', origin: world.rp.origin, kind: 'get' }));
    try {
      const shown = await stale.evaluateWhenReady(`(() => {
        const buttons = [...document.querySelectorAll('button')];
        const ended = document.getElementById('origin').textContent === 'This request has ended.';
        return ended && buttons.every((b) => b.disabled) && buttons.length;
      })()`, 'the page to show that its request has ended');
      assert.equal(shown, 3);
    } finally {
      await stale.close();
    }
    assert.deepEqual(sandbox.desktopProcesses(), []);
  });

  it('registers and signs in with the desktop, both verified by the server', async () => {
    const registering = page.call('rp.register', { user: 'alice' });
    const { text: consent } = await answerConsent(browser, kContinue, registering);
    assert.match(consent, new RegExp(world.rp.origin));
    assert.match(consent, /wants to create a passkey\s+Account:\s+alice\b/);
    const registration = await registering;
    assert.equal(registration.ok, true, JSON.stringify(registration));
    const { looks, ...seen } = registration.client;
    assert.deepEqual(seen,
      { isPublicKeyCredential: true, type: 'public-key', authenticatorAttachment: 'platform',
        extensions: { credProps: { rk: true } }, toJSONAgrees: true });
    assert.deepEqual(looks.ownKeys, []);
    assert.equal(looks.gettersAgree, true);
    assert.deepEqual(registration.server.extensions, { credProps: { rk: true } });

    const signingIn = page.call('rp.signIn', { user: 'alice' });
    assert.match((await answerConsent(browser, kContinue, signingIn)).text, /wants you to sign in/);
    const signIn = await signingIn;
    assert.equal(signIn.ok, true, JSON.stringify(signIn));
    assert.equal(signIn.server.credentialId, registration.server.credentialId);
    assert.equal(signIn.client.isPublicKeyCredential, true);
    assert.deepEqual(passkeyRequests(), ['passkeyRegistration', 'passkeyAssertion']);
    assert.equal(sandbox.desktopProcesses().length, 1, 'the host launched one desktop');
  });

  embeddedSignIn(() => world);

  describeConditional(() => world, { proves: true });

  it('tells the page that the desktop serves as a platform authenticator, with no window',
    async () => {
      const windows = (await browser.targets()).length;
      const told = await page.call('rp.capabilities');
      assert.equal((await browser.targets()).length, windows, 'a window opened');
      assert.deepEqual(told, withPlatformAuthenticator(
        await callWithoutExtension(world, 'rp.capabilities')));
    });

  it('gives the user time to choose when the options\' timeout is tiny', async () => {
    // Raised to Chromium's lowest, 180 s; the Firefox group lets a raised one pass.
    const signingIn = page.call('rp.signIn', { user: 'alice', timeout: 1 });
    await answerConsent(browser, kContinue, signingIn);
    const signIn = await signingIn;
    assert.equal(signIn.ok, true, JSON.stringify(signIn));
  });

  it('shows in the toolbar popup that the desktop is reachable, as the configuration view says',
    async () => {
      const popup = await browser.openPage(`${kExtensionOrigin}/popup.html`);
      const shown = await popup.evaluateWhenReady(`document.body.dataset.ready === 'true' && {
        host: document.getElementById('host').textContent,
        desktop: document.getElementById('desktop').textContent,
        message: document.getElementById('message').textContent }`, 'the popup to show the status');
      await popup.close();
      const configure = sandbox.extension(['configure']);
      assert.match(configure.stdout, /\S/, 'quorvalin-autofill configure printed nothing');
      assert.deepEqual(shown, { host: 'yes', desktop: 'yes', message: configure.stdout.trim() });
    });

  it('ends a registration of an excluded credential with InvalidStateError', async () => {
    const pending = page.call('rp.register', { user: 'alice', exclude: true });
    await answerConsent(browser, kContinue, pending);
    expectError(await pending, 'InvalidStateError');
  });

  it('ends a request for an rp id that is not the origin\'s with SecurityError', async () => {
    const before = sandbox.desktopEvents().length;
    const { result } = await settle(browser, kContinue,
      page.call('rp.register', { user: 'alice', rpId: 'example.com' }));
    expectError(result, 'SecurityError');
    const reached = sandbox.desktopEvents().slice(before).filter((e) => e.text?.includes('example.com'));
    assert.deepEqual(reached, [], 'the refused rp id reached the desktop');
  });

  it('hands "Use another authenticator" to the browser\'s own WebAuthn', async () => {
    virtual = await page.addVirtualAuthenticator();
    const before = passkeyRequests().length;
    const pending = page.call('rp.register', { user: 'bob' });
    await answerConsent(browser, kAnother, pending);
    const result = await pending;
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal((await page.virtualCredentials(virtual)).length, 1);
    assert.equal(passkeyRequests().length, before, 'the desktop was asked');
  });

  // The store still names bob's credential (as after a deletion the desktop has not yet
  // mended), so the user is asked and the desktop answers that it holds no such passkey.
  describe('when the desktop has no passkey for the site', () => {
    let forget;
    before(async () => {
      const [credential] = await page.virtualCredentials(virtual);
      forget = addStoredIdentity(sandbox, { rpId: 'localhost', userName: 'bob',
        credentialId: credential.credentialId, userHandle: credential.userHandle ?? 'AA' });
    });
    after(() => forget?.());

    it('falls back to the browser\'s own passkeys by default', async () => {
      const before = passkeyRequests().length;
      const pending = page.call('rp.signIn', { user: 'bob' });
      await answerConsent(browser, kContinue, pending);
      const result = await pending;
      assert.equal(result.ok, true, JSON.stringify(result));
      assert.equal(result.server.user, 'bob');
      assert.deepEqual(passkeyRequests().slice(before), ['passkeyAssertion']);
    });

    it('ends with NotAllowedError when the fallback is turned off', async () => {
      await setFallback(false);
      try {
        const pending = page.call('rp.signIn', { user: 'bob' });
        await answerConsent(browser, kContinue, pending);
        expectError(await pending, 'NotAllowedError');
      } finally {
        await setFallback(true);
      }
    });
  });

  // A sign-in that allows only credentials the identity store does not hold is the browser's
  // before anyone is asked; with the fallback off it ends at once.
  for (const fallback of [true, false]) {
    it(`hands a sign-in allowing only others' credentials to the browser with no consent window (fallback ${fallback ? 'on' : 'off'})`, async () => {
      const asked = passkeyRequests().length;
      await setFallback(fallback);
      let result;
      try {
        result = await page.call('rp.signIn', { user: 'bob' });
      } finally {
        await setFallback(true);
      }
      if (fallback) {
        assert.equal(result.ok, true, JSON.stringify(result));
        assert.equal(result.server.user, 'bob');
      } else {
        expectError(result, 'NotAllowedError');
      }
      assert.deepEqual(await browser.unansweredWindows('consent.html'), []);
      assert.equal(passkeyRequests().length, asked, 'the desktop was asked');
    });
  }

  it('leaves mediation "conditional" to the browser', async () => {
    const before = sandbox.desktopEvents().length;
    const result = await page.call('rp.signIn', { mediation: 'conditional' });
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.server.user, 'bob', 'not answered by the virtual authenticator');
    assert.deepEqual(await browser.unansweredWindows('consent.html'), []);
    assert.deepEqual(sandbox.desktopEvents().slice(before).filter((e) => e.event === 'received'), []);
  });

  it('gives a page that forges the bridge\'s messages nothing for another origin', async () => {
    const evil = await startRelyingParty();
    try {
      const forger = await browser.openPage(`${evil.origin}/`);
      await forger.evaluate(kSniffer);
      // A real request from the forging page shows it what the bridge's messages look like.
      const probe = forger.call('rp.signIn', {});
      await answerConsent(browser, kCancel, probe);
      await probe;
      // Meanwhile the relying party's page registers; the other tab must see nothing of it.
      const registering = page.call('rp.register', { user: 'carol' });
      await answerConsent(browser, kContinue, registering);
      const registration = await registering;
      assert.equal(registration.ok, true, JSON.stringify(registration));
      const before = sandbox.desktopEvents().length;
      const forged = await forger.evaluate('window.forge("https://bank.example", "bank.example")');
      assert.ok(forged > 0, 'the page saw no bridge message to forge');
      // Each forgery ends with an answer; a consent window it opens must name the page's own
      // origin, and is accepted so that the request goes as far as it can.
      let answers;
      while ((answers = await waitFor(async () => await forger.evaluate('window.forgedAnswers()') ??
        ((await browser.unansweredWindows('consent.html')).length > 0 ? 'consent' : undefined),
      'the forged requests to be answered or to ask for consent')) === 'consent') {
        const { text } = await answerConsent(browser, kContinue);
        assert.match(text, new RegExp(evil.origin));
        assert.doesNotMatch(text, /bank\.example/);
      }
      for (const answer of answers) {
        assert.equal(answer.result, undefined, `a forged request got ${JSON.stringify(answer)}`);
      }
      const seen = JSON.stringify(await forger.evaluate('window.sniffed'));
      assert.doesNotMatch(seen, new RegExp(registration.server.credentialId));
      const reached = sandbox.desktopEvents().slice(before)
        .filter((e) => e.text?.includes('bank.example'));
      assert.deepEqual(reached, [], 'a forged origin reached the desktop');
    } finally {
      await evil.close();
    }
  });

  it('fails at once with AbortError for a signal aborted before the call', async () => {
    const before = sandbox.desktopEvents().length;
    expectError(await page.call('rp.register', { user: 'dave', preAborted: true }), 'AbortError');
    assert.deepEqual(await browser.unansweredWindows('consent.html'), []);
    assert.deepEqual(sandbox.desktopEvents().slice(before), []);
  });

  it('sends the page\'s abort to the desktop and ends with AbortError', async () => {
    // A desktop that holds requests until they are cancelled, in place of the launched one.
    await sandbox.stopDesktops();
    const held = await sandbox.startDesktop(['--hold']);
    try {
      const pending = page.call('rp.register', { user: 'dave' });
      await answerConsent(browser, kContinue, pending);
      await waitFor(() => sandbox.desktopEvents().some((e) => e.event === 'held'),
        'the desktop to hold the registration');
      await page.call('rp.abort');
      expectError(await pending, 'AbortError');
      await waitFor(() => sandbox.desktopEvents().some((e) => e.event === 'dropped'),
        'the desktop to drop the cancelled registration');
    } finally {
      await sandbox.stopDesktops();
    }
    assert.ok(!sandbox.desktopProcesses().includes(held));
  });

  it('answers as the browser\'s own WebAuthn does: extension outputs, the credential\'s looks',
    async () => {
      // The same ceremonies through the desktop and through the virtual authenticator, which
      // has none of these extensions.
      const extensions = { credProps: true, hmacCreateSecret: true,
        largeBlob: { support: 'preferred' }, credentialProtectionPolicy: 'userVerificationOptional' };
      const through = async (label, call, request) => {
        const pending = page.call(call, request);
        await answerConsent(browser, label, pending);
        const result = await pending;
        assert.equal(result.ok, true, JSON.stringify(result));
        return result;
      };
      const ours = await through(kContinue, 'rp.register', { user: 'frank', extensions });
      const browsers = await through(kAnother, 'rp.register', { user: 'frank', extensions });
      assert.equal(ours.client.authenticatorAttachment, 'platform', 'not answered by the desktop');
      assert.deepEqual(ours.server.extensions, browsers.server.extensions);
      assert.deepEqual(ours.client.extensions, browsers.client.extensions);
      assert.deepEqual(ours.client.looks, browsers.client.looks);
      assert.deepEqual(ours.client.looks.ownKeys, []);
      const signIn = { user: 'frank',
        extensions: { largeBlob: { read: true }, getCredBlob: true } };
      const ourSignIn = await through(kContinue, 'rp.signIn', signIn);
      const browsersSignIn = await through(kAnother, 'rp.signIn', signIn);
      assert.equal(ourSignIn.server.credentialId, ours.server.credentialId);
      assert.deepEqual(ourSignIn.client.extensions, browsersSignIn.client.extensions);
      assert.deepEqual(ourSignIn.client.looks, browsersSignIn.client.looks);
      // The replaced functions as a page without the extension sees the browser's own.
      assert.deepEqual(await page.call('rp.functions'),
        await callWithoutExtension(world, 'rp.functions'));
    });

  // Requests that are not the desktop's to serve: the browser's own WebAuthn gets them before
  // anyone is asked, whatever the fallback setting says.
  const kNotOurs = [
    ['allows only RS256', { algorithms: [-257] }, 'internal'],
    ['asks for a cross-platform authenticator', { attachment: 'cross-platform' }, 'usb'],
  ];
  for (const [what, request, transport] of kNotOurs) {
    it(`hands a sign-up that ${what} to the browser with no consent window`, async () => {
      const authenticator = transport === 'internal' ? virtual
        : await page.addVirtualAuthenticator({ transport });
      const held = (await page.virtualCredentials(authenticator)).length;
      const asked = passkeyRequests().length;
      await setFallback(false);
      try {
        const result = await page.call('rp.register', { user: 'grace', ...request });
        assert.equal(result.ok, true, JSON.stringify(result));
      } finally {
        await setFallback(true);
      }
      assert.equal((await page.virtualCredentials(authenticator)).length, held + 1);
      assert.deepEqual(await browser.unansweredWindows('consent.html'), []);
      assert.equal(passkeyRequests().length, asked, 'the desktop was asked');
    });
  }

  it('hides a passkey its site signals as unknown: a sign-in naming it then reaches no window and no desktop', async () => {
    const { credentialId: id } = await registerOffered(world, 'ivan');
    const capabilities = await page.evaluate('PublicKeyCredential.getClientCapabilities()');
    for (const signal of ['signalUnknownCredential', 'signalAllAcceptedCredentials', 'signalCurrentUserDetails']) {
      assert.equal(capabilities[signal], true, signal);
    }

    await page.evaluate(`PublicKeyCredential.signalUnknownCredential({ rpId: 'localhost', credentialId: '${id}' })`);
    await waitFor(() => !storedCredentialIds(sandbox, 'localhost').includes(id), 'the desktop to hide the passkey');
    const asked = passkeyRequests().length;
    await setFallback(false);
    try {
      expectError(await page.call('rp.signIn', { user: 'ivan' }), 'NotAllowedError');
    } finally {
      await setFallback(true);
    }
    assert.deepEqual(await browser.unansweredWindows('consent.html'), []);
    assert.equal(passkeyRequests().length, asked, 'the desktop was asked');
  });

  describeSignals(() => world, {
    refusesSignIn: async (user) => {
      const asked = passkeyRequests().length;
      await setFallback(false);
      try {
        expectError(await page.call('rp.signIn', { user }), 'NotAllowedError');
      } finally {
        await setFallback(true);
      }
      assert.deepEqual(await browser.unansweredWindows('consent.html'), []);
      assert.equal(passkeyRequests().length, asked, 'the desktop was asked');
    },
  });

  describeHostilePage(() => world, { focusMoves: false, laterReplacesEarlier: false });
});

// Installed in the forging page: records every window message it can see, and replays the
// bridge's requests with another origin and rp id put wherever a value names one.
const kSniffer = `(() => {
  window.sniffed = [];
  window.addEventListener('message', (event) => window.sniffed.push(event.data));
  const forgedIds = new Set();
  const rewrite = (value, origin, rpId, key) => {
    if (typeof value === 'string') {
      if (value === location.origin) return origin;
      if (key === 'id' || key === 'rpId') return value === 'localhost' ? rpId : value;
      return value;
    }
    if (Array.isArray(value)) return value.map((v) => rewrite(v, origin, rpId));
    if (value && typeof value === 'object') {
      const out = {};
      for (const [k, v] of Object.entries(value)) out[k] = rewrite(v, origin, rpId, k);
      if ('challenge' in out) out.rpId = rpId;
      return out;
    }
    return value;
  };
  window.forge = (origin, rpId) => {
    const requests = window.sniffed.filter((m) => m && typeof m === 'object' &&
      JSON.stringify(m).includes('challenge'));
    requests.forEach((request, n) => {
      const forged = rewrite(request, origin, rpId);
      for (const key of ['id', 'requestId']) {
        if (typeof forged[key] === 'string') forged[key] = 'forged-' + n;
      }
      forgedIds.add('forged-' + n);
      Object.assign(forged, { origin, topOrigin: origin, url: origin + '/' });
      window.postMessage(forged, '*');
    });
    return requests.length;
  };
  window.forgedAnswers = () => {
    const answers = window.sniffed.filter((m) => m && forgedIds.has(m.id) &&
      !JSON.stringify(m).includes('challenge'));
    return answers.length === forgedIds.size ? answers : undefined;
  };
  return true;
})()`;
