// The desktop's real prompt window on the browser road: a registration and a sign-in from the
// page, the consent window answered, then the desktop's own window on a private X server
// answered with xdotool as a user would (no test script answers for the user here).
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { kContinue, answerConsent } from './consent.mjs';
import { answerPrompt, missingXTools, startPrivateX } from './desktop_prompt.mjs';
import { openWorld } from './world.mjs';

const kPassword = 'a master password typed into the window';

/** Exits with ctest's skip code where the window cannot be driven. */
export function skipWithoutXTools() {
  const missing = missingXTools();
  if (missing !== undefined) {
    console.log(`SKIP: ${missing}`);
    process.exit(77);
  }
}

/**
 * Where the prompt should be: the request's clientWindow position, moved wholly onto the
 * 1920 x 1080 screen.
 */
function expectedPlace(sandbox, kind, shown) {
  const received = sandbox.desktopEvents().filter((e) => e.event === 'received' &&
    e.request === kind).at(-1);
  const { x, y } = JSON.parse(received.text).params.clientWindow.position;
  const clamp = (v, size, screen) => Math.max(0, Math.min(v, screen - size));
  return { x: clamp(x, shown.width, 1920), y: clamp(y, shown.height, 1080) };
}

/** @param {'chromium' | 'firefox'} browserName */
export function describePromptWindow(browserName) {
  describe(`${browserName}: the desktop's own prompt window`, () => {
    let x;
    let world;
    const directory = mkdtempSync('/tmp/qvx.');
    before(async () => {
      x = await startPrivateX(directory);
      world = await openWorld({ browser: browserName, name: `${browserName}-prompt`,
        display: x.display });
    });
    after(async () => {
      await world?.close();
      await x?.close();
      rmSync(directory, { recursive: true, force: true });
    });

    it('asks for a new master password to register, then for it to sign in, user verified',
      async () => {
        const { page, browser, sandbox } = world;
        const registering = page.call('rp.register', { user: 'alice' });
        await answerConsent(browser, kContinue, registering);
        const created = await answerPrompt({ display: x.display, password: kPassword, fields: 2 });
        const registration = await registering;
        assert.equal(registration.ok, true, JSON.stringify(registration));
        assert.deepEqual({ x: created.x, y: created.y },
          expectedPlace(sandbox, 'passkeyRegistration', created));

        const signingIn = page.call('rp.signIn', {});
        await answerConsent(browser, kContinue, signingIn);
        const asked = await answerPrompt({ display: x.display, password: kPassword, fields: 1 });
        const signIn = await signingIn;
        assert.equal(signIn.ok, true, JSON.stringify(signIn));
        assert.equal(signIn.server.credentialId, registration.server.credentialId);
        assert.equal(signIn.server.userVerified, true);
        assert.deepEqual({ x: asked.x, y: asked.y },
          expectedPlace(sandbox, 'passkeyAssertion', asked));
      });
  });
}
