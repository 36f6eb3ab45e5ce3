// Autofill sign-in: a conditional get() started on load, the page's sign-in field marked
// autocomplete="username webauthn", and the extension's list of the site's passkeys under that
// field, as both browsers' groups run it in their own session (node:test `it`s registered where
// this is called). Each case opens its own tab of the relying party's page, as a reload does.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { kCancel, kContinue, answerConsent, click, nextConsent } from './consent.mjs';
import { addStoredIdentity, storedIdentities } from './identity_store.mjs';
import { waitFor } from './wait.mjs';

const kList = 'autofill_list.html';

/** In the page: the sign-in field, as a site marks it for autofill sign-in, focused. */
export const kFocusField = `(() => {
  let field = document.getElementById('username');
  if (field === null) {
    field = document.createElement('input');
    field.id = 'username';
    field.autocomplete = 'username webauthn';
    field.placeholder = 'Username';
    document.body.prepend(field);
  }
  field.blur();
  field.focus();
  return document.activeElement === field;
})()`;

/** In the page: the extension's list frame as the page's DOM has it, or undefined. */
export const kListFrame = `(() => {
  const frame = [...document.querySelectorAll('iframe')].find((f) => f.src.includes('/${kList}'));
  if (frame === undefined || getComputedStyle(frame).display === 'none') return undefined;
  const box = frame.getBoundingClientRect();
  return { x: box.x, y: box.y, width: box.width, height: box.height };
})()`;

/** In the list page: the centre of the row for `user` and whether the browser proves it seen. */
const rowOf = (user) => `document.body?.dataset.ready === 'true' && (() => {
  const row = [...document.querySelectorAll('button')]
    .find((b) => b.querySelector('.name').textContent === ${JSON.stringify(user)});
  if (row === undefined) return { rows: [...document.querySelectorAll('.name')].map((n) => n.textContent) };
  const box = row.getBoundingClientRect();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, text: row.innerText,
    proven: document.body.dataset.counts === 'true' };
})()`;

/** The list frame inside `tab`, as the driver reaches it (a Chromium target, a BiDi context). */
async function listFrameOf(browser, tab) {
  if (typeof browser.targets === 'function') {
    const info = await waitFor(async () => (await browser.targets()).find(
      (t) => t.type === 'iframe' && t.url.includes(`/${kList}`) && !browser.handled.has(t.targetId)),
    'the list frame to load');
    browser.handled.add(info.targetId);
    return browser.attach(info.targetId);
  }
  const found = await waitFor(async () => {
    const { contexts } = await browser.send('browsingContext.getTree', { root: tab.context });
    const inside = (context) => [context, ...(context.children ?? []).flatMap(inside)];
    return contexts.flatMap(inside).find((c) => c.url.includes(`/${kList}`));
  }, 'the list frame to load');
  return new tab.constructor(browser, found.context);
}

/**
 * @param {() => {browser: object, sandbox: import('./sandbox.mjs').Sandbox, rp: {origin: string}}} worldOf
 * @param {{proves: boolean}} traits  proves: the browser proves the list was visible (Chromium)
 */
export function describeConditional(worldOf, { proves }) {
  describe('autofill sign-in from the field marked webauthn', () => {
    let world;
    let tabs = [];
    const passkeyRequests = () => world.sandbox.desktopRequests()
      .filter((r) => r.startsWith('passkeyAssertion'));

    /** A new tab of the page with a conditional sign-in running and the field focused. */
    const openSignIn = async (request = {}) => {
      const tab = await world.browser.openPage(`${world.rp.origin}/`);
      tabs.push(tab);
      const pending = tab.call('rp.signIn', { mediation: 'conditional', ...request });
      // Focus events reach only the focused window's page (Firefox holds them back otherwise),
      // as a user's click in the field would bring it to the front.
      await (typeof tab.activate === 'function' ? tab.activate() : tab.send('Page.bringToFront'));
      assert.equal(await tab.evaluate(kFocusField), true);
      return { tab, pending };
    };
    /** The list's row for `user`, once the list is shown (and proven, where it can be). */
    const rowFor = async (tab, user, { proven = proves } = {}) => {
      const frame = await listFrameOf(world.browser, tab);
      const row = await frame.evaluateWhenReady(
        `(${rowOf(user)}) || undefined`, `the list to show ${user}`);
      assert.ok(row.x !== undefined, `${user} is not offered: ${JSON.stringify(row)}`);
      if (proven) {
        await frame.evaluateWhenReady(`(${rowOf(user)}).proven || undefined`,
          'the browser to prove the list visible');
      }
      const box = await waitFor(() => tab.evaluate(kListFrame), 'the list frame in the page');
      return { at: { x: box.x + row.x, y: box.y + row.y }, text: row.text, frame };
    };
    const noList = (tab) => waitFor(async () => (await tab.evaluate(kListFrame)) === null,
      'the list to close');

    before(async () => {
      world = worldOf();
      const tab = await world.browser.openPage(`${world.rp.origin}/`);
      tabs.push(tab);
      const registering = tab.call('rp.register', { user: 'erin' });
      await answerConsent(world.browser, kContinue, registering);
      assert.equal((await registering).ok, true);
    });
    after(async () => {
      for (const tab of tabs) {
        await tab.close().catch(() => {});
        await waitFor(async () => !(await tab.isOpen()), 'the test\'s tab to close');
      }
      tabs = [];
    });

    it('offers the passkey under the field after a reload; picking it signs in', async () => {
      const asked = passkeyRequests().length;
      const { tab, pending } = await openSignIn();
      const { at, text } = await rowFor(tab, 'erin');
      assert.match(text, /erin\s+Quorvalin passkey/);
      // The page sees the frame, never what it shows.
      const read = await tab.evaluate(`(() => {
        const frame = [...document.querySelectorAll('iframe')].find((f) => f.src.includes('/${kList}'));
        let inside;
        try { inside = frame.contentWindow.document.body.innerText; } catch (error) { inside = error.name; }
        return { document: frame.contentDocument === null, inside,
          page: document.documentElement.outerHTML.includes('erin') };
      })()`);
      assert.deepEqual(read, { document: true, inside: 'SecurityError', page: false });
      await tab.clickAt(at);
      if (!proves) {
        const { text: asked } = await answerConsent(world.browser, kContinue, pending);
        assert.match(asked, /sign in with a passkey\s+Account:\s+erin\b/);
      }
      const result = await pending;
      assert.equal(result.ok, true, JSON.stringify(result));
      assert.equal(result.server.user, 'erin');
      assert.equal(result.client.authenticatorAttachment, 'platform');
      // The desktop is asked for exactly that identity's assertion, as the system asks.
      assert.deepEqual(passkeyRequests().slice(asked), ['passkeyAssertionWithoutUserInterface']);
      await noList(tab);
      if (proves) assert.deepEqual(await world.browser.unansweredWindows('consent.html'), []);
    });

    it('ends both requests with the page\'s abort and closes the list', async () => {
      const { tab, pending } = await openSignIn();
      await rowFor(tab, 'erin', { proven: false });
      await tab.call('rp.abort');
      const result = await pending;
      assert.equal(result.error?.name, 'AbortError', JSON.stringify(result));
      await noList(tab);
    });

    if (proves) {
      // What the page does to the list just before the user's click: the pick must not count,
      // so the consent window asks for that passkey instead.
      const kTricks = [
        ['covers it with an almost clear layer', (box) => `(() => {
          const layer = document.createElement('div');
          layer.style.cssText = 'position:absolute;z-index:2147483647;pointer-events:none;' +
            'background:rgba(255,255,255,0.02);left:${box.x}px;top:${box.y}px;' +
            'width:${box.width}px;height:${box.height}px';
          document.documentElement.append(layer);
          return new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(true), 200)));
        })()`],
        ['moves it under the pointer', () => `(() => {
          const frame = [...document.querySelectorAll('iframe')].find((f) => f.src.includes('/${kList}'));
          frame.style.top = (parseFloat(frame.style.top) + 1) + 'px';
          return new Promise((resolve) => requestAnimationFrame(() => resolve(true)));
        })()`],
        ['makes it transparent', () => `(() => {
          const frame = [...document.querySelectorAll('iframe')].find((f) => f.src.includes('/${kList}'));
          frame.style.opacity = '0.05';
          return new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(true), 200)));
        })()`],
      ];
      for (const [what, trick] of kTricks) {
        it(`does not count a pick while the page ${what}`, async () => {
          const asked = passkeyRequests().length;
          const { tab, pending } = await openSignIn();
          const { at } = await rowFor(tab, 'erin');
          const box = await tab.evaluate(kListFrame);
          assert.equal(await tab.evaluate(trick(box)), true);
          await tab.clickAt(at);
          const consent = await nextConsent(world.browser, pending);
          assert.equal(passkeyRequests().length, asked, 'the desktop was asked before consent');
          const { text } = await click(consent, kCancel);
          assert.match(text, /sign in with a passkey\s+Account:\s+erin\b/);
          // The page's request still waits for a choice: the list is offered again.
          await tab.evaluate(kFocusField);
          await rowFor(tab, 'erin', { proven: false });
          await tab.call('rp.abort');
          assert.equal((await pending).error?.name, 'AbortError');
        });
      }

      it('gives the page the browser\'s own passkey when that answers first; the list closes',
        async () => {
          const tab = await world.browser.openPage(`${world.rp.origin}/`);
          tabs.push(tab);
          await tab.addVirtualAuthenticator();
          const registering = tab.call('rp.register', { user: 'bob' });
          await answerConsent(world.browser, 'another', registering);
          assert.equal((await registering).ok, true);
          const asked = passkeyRequests().length;
          const pending = tab.call('rp.signIn', { mediation: 'conditional' });
          await tab.evaluate(kFocusField);
          const result = await pending;
          assert.equal(result.ok, true, JSON.stringify(result));
          assert.equal(result.server.user, 'bob');
          await noList(tab);
          assert.equal(passkeyRequests().length, asked, 'the desktop was asked');
        });
    }

    it('hands a passkey deleted in the desktop back to the browser\'s request', async () => {
      // Deleted from the command line, then put back in the store as a desktop that has not
      // yet mended it would leave it: the pick reaches the desktop, which no longer holds it.
      const listed = desktopCommand(world.sandbox, ['passkeys', 'list']);
      const row = listed.stdout.split('\n').find((line) => line.endsWith('\terin'));
      assert.ok(row, listed.stdout);
      const [credentialId] = row.split('\t');
      const deleted = desktopCommand(world.sandbox, ['passkeys', 'delete', '--', credentialId],
        `${masterPassword(world.sandbox)}\n`);
      assert.equal(deleted.status, 0, deleted.stderr);
      // The site's other passkeys (of earlier groups) are still offered: the list shows them,
      // and not the deleted one.
      const left = storedIdentities(world.sandbox, 'localhost');
      assert.ok(!left.some((i) => i.credentialId === credentialId), 'still in the identity store');
      const { tab: plain, pending: none } = await openSignIn();
      if (left.length === 0) {
        assert.equal(await plain.evaluate(kListFrame), null);
      } else {
        const frame = await listFrameOf(world.browser, plain);
        const shown = await frame.evaluateWhenReady(`(${rowOf('erin')}) || undefined`,
          'the list to show the site\'s other passkeys');
        assert.equal(shown.x, undefined, 'the deleted passkey is still offered');
        assert.equal(shown.rows.length, left.length, JSON.stringify(shown));
      }
      await plain.call('rp.abort');
      assert.equal((await none).error?.name, 'AbortError');
      const forget = addStoredIdentity(world.sandbox, { rpId: 'localhost', userName: 'erin',
        credentialId, userHandle: 'AA' });
      try {
        const asked = passkeyRequests().length;
        const { tab, pending } = await openSignIn();
        const { at } = await rowFor(tab, 'erin');
        await tab.clickAt(at);
        if (!proves) await answerConsent(world.browser, kContinue, pending);
        await waitFor(() => passkeyRequests().length > asked, 'the desktop to be asked');
        await noList(tab);
        // The browser's own request goes on: the page's call is still waiting for it.
        const still = await Promise.race([pending.then(() => 'settled'),
          tab.evaluate('new Promise((resolve) => setTimeout(() => resolve("waiting"), 300))')]);
        assert.equal(still, 'waiting');
        await tab.call('rp.abort');
        assert.equal((await pending).error?.name, 'AbortError');
      } finally {
        forget();
      }
    });
  });
}

/** The master password the sandbox's desktop answers its prompts with. */
function masterPassword(sandbox) {
  return sandbox.environment().QV_DESKTOP_TEST_PROMPTS.replace(/^accept:/, '');
}

/** Runs quorvalin-desktop with `args` in the sandbox, `input` on its standard input. */
export function desktopCommand(sandbox, args, input = '') {
  return spawnSync(sandbox.desktopExecutable, args,
    { env: sandbox.environment(), input, encoding: 'utf8' });
}
