// What a hostile page or a careless user tries against the extension, as cases that both
// browsers' groups run in their own session (node:test `it`s registered where this is called).
// Each ends every request it starts and leaves no consent window open.
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { kCancel, kContinue, centreOf, nextConsent } from './consent.mjs';

/** The guard the consent window keeps before its buttons take input. */
const kInputGuardMs = 500;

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
 * @param {{focusMoves: boolean}} browserCan  focusMoves: the driver's pages have activate()
 *   and the browser takes the focus from the consent window when another window is activated
 *   (headless Chromium keeps every window focused)
 */
export function describeHostilePage(worldOf, { focusMoves }) {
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
    ['10,000 characters', 'W'.repeat(10_000), undefined, 'W'.repeat(10_000)],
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
}
