// What a hostile page or a careless user tries against the extension, as cases that both
// browsers' groups run in their own session (node:test `it`s registered where this is called).
// Each ends every request it starts and leaves no consent window open.
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { kCancel, kContinue, centreOf, nextConsent, settle } from './consent.mjs';
import { waitFor } from './wait.mjs';

/** The guard the consent window keeps before its buttons take input. */
const kInputGuardMs = 500;

/** The most requests the extension lets wait at once, across tabs. */
const kMostRequestsInFlight = 8;

/**
 * In the page: `count` create() calls made in one task, as a page calling it in a loop. Their
 * outcomes ({name, message} of the error, or {ok: true}) gather in window.concurrent.results,
 * in call order, and window.concurrent.settled counts them.
 */
const startCreates = (count) => `(() => {
  const options = () => ({ publicKey: { rp: { name: 'Quorvalin test site' },
    user: { id: new Uint8Array(8), name: 'many', displayName: 'many' },
    challenge: crypto.getRandomValues(new Uint8Array(32)),
    pubKeyCredParams: [{ type: 'public-key', alg: -7 }] } });
  window.concurrent = { results: Array(${count}).fill(null), settled: 0 };
  for (let i = 0; i < ${count}; i++) {
    navigator.credentials.create(options())
      .then(() => ({ ok: true }), (error) => ({ name: error.name, message: error.message }))
      .then((outcome) => { window.concurrent.results[i] = outcome; window.concurrent.settled++; });
  }
  return true;
})()`;
const settledCreates = (count) =>
  `window.concurrent.settled === ${count} && window.concurrent.results`;

/** In a consent window once it shows its request: how it shows the origin and the user name. */
const kShownNames = `document.body?.dataset.ready === 'true' && (() => {
  const origin = document.getElementById('origin');
  const user = document.getElementById('user');
  const style = (element) => getComputedStyle(element);
  const box = user.getBoundingClientRect();
  return {
    origin: origin.textContent,
    originFirst: document.body.innerText.trim().startsWith(origin.textContent) &&
      origin.getBoundingClientRect().bottom <= box.top,
    originLouder: parseFloat(style(origin).fontSize) > parseFloat(style(user).fontSize) &&
      Number(style(origin).fontWeight) > Number(style(user).fontWeight),
    tag: user.tagName,
    text: user.textContent,
    tooltip: user.title,
    oneLine: box.height > 0 && box.height < 2 * parseFloat(style(user).fontSize) &&
      box.right <= innerWidth,
    marker: user.parentElement.innerText.replace(user.innerText, ''),
    buttonsInView: document.getElementById('cancel').getBoundingClientRect().bottom <= innerHeight,
  };
})()`;

/**
 * @param {() => {page: object, browser: object, sandbox: import('./sandbox.mjs').Sandbox}} worldOf
 *   the group's world (openWorld's), once it is open
 * @param {{focusMoves: boolean, laterReplacesEarlier: boolean}} browserCan
 *   focusMoves: the driver's pages have activate() and the browser takes the focus from the
 *   consent window when another window is activated (headless Chromium keeps every window
 *   focused); laterReplacesEarlier: the browser's own WebAuthn aborts a tab's request when the
 *   tab asks again (Firefox), where Chromium refuses the later one
 */
export function describeHostilePage(worldOf, { focusMoves, laterReplacesEarlier }) {
  const passkeyRequests = () => worldOf().sandbox.desktopRequests()
    .filter((request) => request.startsWith('passkey'));
  const expectError = (result, name) => {
    assert.equal(result.ok, false, `expected ${name}, got ${JSON.stringify(result)}`);
    assert.equal(result.error.name, name, JSON.stringify(result.error));
  };

  // User names a page may choose to pass for the site: each is shown as the site's words on one
  // line under the origin, without control or format characters, cut short with the whole in
  // the tooltip. [what, name, shown (undefined: cut), tooltip]
  const kLookAlikeNames = [
    ['a right-to-left override', 'alice\u202Emoc.knab', 'alicemoc.knab', 'alicemoc.knab'],
    ['a newline and another origin', 'x\nhttps://accounts.bank.example Sign in',
      'x https://accounts.bank.example Sign in', 'x https://accounts.bank.example Sign in'],
    // The longest the desktop keeps (a longer one ends before the window opens, below).
    ['4,096 characters', 'W'.repeat(4096), undefined, 'W'.repeat(4096)],
  ];
  for (const [what, name, shown, tooltip] of kLookAlikeNames) {
    it(`shows a user name with ${what} as the site's words under the origin`, async () => {
      const { page, browser, rp } = worldOf();
      const pending = page.call('rp.register', { user: name });
      const consent = await nextConsent(browser, pending);
      const seen = await consent.evaluateWhenReady(kShownNames, 'the consent window to show');
      await consent.close();
      expectError(await pending, 'NotAllowedError');
      const { text, ...layout } = seen;
      assert.deepEqual({ ...layout, marker: /site/.test(layout.marker) }, {
        origin: rp.origin, originFirst: true, originLouder: true, tag: 'BDI', tooltip,
        oneLine: true, marker: true, buttonsInView: true,
      });
      if (shown === undefined) {
        assert.match(text, /^W{8,64}…$/u);
      } else {
        assert.equal(text, shown);
      }
    });
  }

  it('takes no key or click in the consent window until it has been shown a while', async () => {
    const { page, browser } = worldOf();
    const before = passkeyRequests().length;
    const pending = page.call('rp.register', { user: 'typist' });
    const consent = await nextConsent(browser, pending);
    await consent.evaluateWhenReady("document.body?.dataset.ready === 'true'",
      'the consent window to show its request');
    const onContinue = await centreOf(consent, kContinue);
    // Keys and clicks as they come from a user busy in the page, for twice the guard: each one
    // starts it again, so that none of them may answer.
    const started = Date.now();
    try {
      while (Date.now() - started < 2 * kInputGuardMs) {
        await consent.press('Tab', 'Space', 'Tab', 'Enter');
        await consent.clickAt(onContinue);
      }
    } catch (error) {
      if (await consent.isOpen()) throw error;
      assert.fail(`the consent window took a key or click and closed: ${JSON.stringify(await pending)}`);
    }
    await consent.evaluateWhenReady("!document.getElementById('cancel').disabled",
      'the buttons to take input once the keys and clicks stop');
    await consent.clickAt(await centreOf(consent, kCancel));
    expectError(await pending, 'NotAllowedError');
    assert.equal(passkeyRequests().length, before, 'a key or click meant for the page answered');
  });

  it('takes input only while the consent window has the focus', { skip: !focusMoves }, async () => {
    const { page, browser } = worldOf();
    const pending = page.call('rp.register', { user: 'switcher' });
    const consent = await nextConsent(browser, pending);
    const enabled = "!document.getElementById('cancel').disabled";
    await consent.evaluateWhenReady(enabled, 'the buttons to take input');
    await page.activate();
    await consent.evaluateWhenReady(`!(${enabled})`,
      'the buttons to stop taking input while the page has the focus');
    await consent.activate();
    await consent.evaluateWhenReady(enabled, 'the buttons to take input again');
    await consent.clickAt(await centreOf(consent, kCancel));
    expectError(await pending, 'NotAllowedError');
  });

  it('keeps one consent window per tab and ends the tab\'s other calls as the browser does',
    async () => {
      const { page, browser } = worldOf();
      const asked = passkeyRequests().length;
      const count = 10;
      await page.evaluate(startCreates(count));
      const ended = await waitFor(() => page.evaluate(settledCreates(count - 1)),
        'all calls but one to end at once');
      const expected = laterReplacesEarlier
        ? { name: 'AbortError', message: 'The operation was aborted.' }
        : { name: 'OperationError', message: 'A request is already pending.' };
      assert.deepEqual(ended.filter((outcome) => outcome !== null),
        Array(count - 1).fill(expected));
      // The one that goes on is the last call where the later one replaces the earlier.
      assert.equal(ended.indexOf(null), laterReplacesEarlier ? count - 1 : 0);
      await waitFor(async () => (await browser.unansweredWindows('consent.html')).length === 1,
        'one consent window');
      await (await nextConsent(browser)).close();
      const outcomes = await waitFor(() => page.evaluate(settledCreates(count)),
        'the remaining call to end');
      assert.equal(outcomes[ended.indexOf(null)].name, 'NotAllowedError');
      assert.deepEqual(await browser.unansweredWindows('consent.html'), []);
      assert.equal(passkeyRequests().length, asked);
    });

  it(`lets no more than ${kMostRequestsInFlight} requests wait at once across tabs`, async () => {
    const { page, browser, rp } = worldOf();
    const tabs = [];
    try {
      for (let i = 0; i < kMostRequestsInFlight; i++) {
        tabs.push(await browser.openPage(`${rp.origin}/`));
      }
      const waiting = tabs.map((tab, i) => tab.call('rp.register', { user: `tab-${i}` }));
      await waitFor(async () => (await browser.unansweredWindows('consent.html')).length ===
        kMostRequestsInFlight, `${kMostRequestsInFlight} consent windows`);
      expectError(await page.call('rp.register', { user: 'one-too-many' }), 'NotAllowedError');
      assert.equal((await browser.unansweredWindows('consent.html')).length,
        kMostRequestsInFlight, 'a window opened beyond the limit');
      for (let i = 0; i < kMostRequestsInFlight; i++) {
        await (await nextConsent(browser)).close();
      }
      for (const call of waiting) expectError(await call, 'NotAllowedError');
    } finally {
      for (const tab of tabs) await tab.close();
    }
  });

  for (const type of ['create', 'get']) {
    it(`ends a ${type}() from a sandboxed frame (an opaque origin) as the browser does`,
      async () => {
        const { page, browser, rp } = worldOf();
        const result = await page.call('rp.inFrame', { src: `${rp.origin}/`, allow: '',
          sandbox: 'allow-scripts', call: 'unchecked', request: { type } });
        await page.call('rp.removeFrames');
        // Measured in both browsers without the extension: NotAllowedError.
        expectError(result, 'NotAllowedError');
        assert.deepEqual(await browser.unansweredWindows('consent.html'), []);
      });
  }

  // Members larger than the desktop keeps or than the host's frame can carry: ended before the
  // user is asked, with a DOMException naming what is too large and the limit. [what, user,
  // challenge bytes, message pattern, least size the message may give (none: the member's own)]
  const kOversized = [
    ['a 600,000-character user.name', "{ name: 'n'.repeat(600000), displayName: 'd' }", 32,
      /^`user\.name` is longer than 4096 bytes \(600000\)$/],
    ['a user.name of 2,049 two-byte characters',
      "{ name: '\\u00e9'.repeat(2049), displayName: 'd' }", 32,
      /^`user\.name` is longer than 4096 bytes \(4098\)$/],
    ['a 2 MiB user.displayName', "{ name: 'n', displayName: 'd'.repeat(2 * 1024 * 1024) }", 32,
      /^The options are ([\d,]+) bytes; the host accepts at most 1,044,480\.$/, 2 * 1024 * 1024],
    ['a 2 MiB challenge', "{ name: 'n', displayName: 'd' }", 2 * 1024 * 1024,
      /^The options are ([\d,]+) bytes; the host accepts at most 1,044,480\.$/,
      Math.ceil((2 * 1024 * 1024 * 4) / 3)],
  ];
  for (const [what, user, challengeBytes, message, leastSize] of kOversized) {
    it(`ends a create() with ${what} before asking, saying what is too large`, async () => {
      const { page, browser } = worldOf();
      const asked = passkeyRequests().length;
      const { result, consent } = await settle(browser, kCancel, page.evaluate(
        `navigator.credentials.create({ publicKey: { rp: { name: 'x' },
          user: { id: new Uint8Array(8), ...${user} },
          challenge: new Uint8Array(${challengeBytes}),
          pubKeyCredParams: [{ type: 'public-key', alg: -7 }] } }).then(() => ({ ok: true }),
          (error) => ({ name: error.name, message: error.message,
            isDOMException: error instanceof DOMException }))`));
      assert.equal(consent, undefined, `the user was asked: ${JSON.stringify(result)}`);
      assert.deepEqual({ ...result, message: undefined },
        { name: 'NotAllowedError', message: undefined, isDOMException: true });
      const size = result.message.match(message);
      assert.ok(size, result.message);
      if (leastSize !== undefined) {
        assert.ok(Number(size[1].replace(/,/g, '')) >= leastSize, result.message);
      }
      assert.equal(passkeyRequests().length, asked);
    });
  }

  it('ends a call whose options hold a BigInt with TypeError', async () => {
    const called = await worldOf().page.evaluate(`navigator.credentials.create({ publicKey: {
      rp: { name: 'x' }, user: { id: new Uint8Array(8), name: 'big', displayName: 'big' },
      challenge: new Uint8Array(32), pubKeyCredParams: [{ type: 'public-key', alg: -7 }],
      extensions: { count: 1n } } }).then(() => 'resolved', (error) => error.name)`);
    assert.equal(called, 'TypeError');
  });

  // The bridge's own message as the page can forge it, with options that the window passes and
  // JSON cannot carry: the isolated world answers, so the port it opened is closed again.
  const kUnwritableOptions = [
    ['a BigInt', "{ challenge: 'AAAA', count: 1n }"],
    ['a cycle', "(() => { const options = { challenge: 'AAAA' }; options.self = options; return options; })()"],
  ];
  for (const [what, options] of kUnwritableOptions) {
    it(`answers a forged bridge request holding ${what} with TypeError`, async () => {
      const { page, browser } = worldOf();
      const id = `unwritable-${what.replace(/\W/g, '')}`;
      const answer = await page.evaluate(`new Promise((resolve) => {
        window.addEventListener('message', (event) => {
          if (event.data?.channel === 'quorvalin-content' && event.data.id === '${id}') {
            resolve(event.data.error?.name ?? JSON.stringify(event.data));
          }
        });
        window.postMessage({ channel: 'quorvalin-page', kind: 'request', id: '${id}', type: 'get',
          options: ${options} }, location.origin);
      })`);
      assert.equal(answer, 'TypeError');
      assert.deepEqual(await browser.unansweredWindows('consent.html'), []);
    });
  }
}
