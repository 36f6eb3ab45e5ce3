// Takes the picture of the autofill list for the documentation: headless Chromium with the
// extension signs up "alice" at the relying party's page (through the consent window), opens the
// page again with a conditional sign-in and its sign-in field focused, and captures the field
// with the list of the site's passkeys under it; everything started is stopped.
//   node screenshot_autofill.mjs OUTPUT.png [USER]
import { writeFileSync } from 'node:fs';
import { answerConsent, kContinue } from './lib/consent.mjs';
import { kFocusField, kListFrame } from './lib/conditional.mjs';
import { waitFor } from './lib/wait.mjs';
import { openWorld } from './lib/world.mjs';

const [output, user = 'alice'] = process.argv.slice(2);
if (output === undefined) {
  console.error('usage: screenshot_autofill.mjs OUTPUT.png [USER]');
  process.exit(2);
}

const world = await openWorld({ browser: 'chromium', name: 'screenshot' });
try {
  const registering = world.page.call('rp.register', { user });
  await answerConsent(world.browser, kContinue, registering);
  if (!(await registering).ok) throw new Error('the sign-up failed');
  const page = await world.browser.openPage(`${world.rp.origin}/`);
  await page.send('Emulation.setDeviceMetricsOverride',
    { width: 640, height: 360, deviceScaleFactor: 1, mobile: false });
  // A sign-in form as sites write it, the field marked for autofill sign-in.
  await page.evaluate(`(() => {
    const form = document.createElement('form');
    form.style.cssText = 'display:flex;flex-direction:column;gap:6px;width:300px;font:14px system-ui';
    form.innerHTML = '<label for="username">Sign in</label>' +
      '<input id="username" autocomplete="username webauthn" style="font:inherit;padding:6px">';
    document.body.append(form);
    return true;
  })()`);
  const pending = page.call('rp.signIn', { mediation: 'conditional' });
  await page.evaluate(kFocusField);
  const list = await waitFor(() => page.evaluate(kListFrame), 'the list under the field');
  // Drawn once the list frame has its rows.
  const frame = await waitFor(async () => (await world.browser.targets())
    .find((t) => t.type === 'iframe' && t.url.includes('/autofill_list.html')), 'the list frame');
  const inside = await world.browser.attach(frame.targetId);
  await inside.evaluateWhenReady("document.body?.dataset.ready === 'true'", 'the list rows');
  const field = await page.evaluate(`(() => {
    const box = document.getElementById('username').getBoundingClientRect();
    return { x: box.x, y: box.y };
  })()`);
  const clip = { x: Math.max(0, field.x - 16), y: Math.max(0, field.y - 40),
    width: list.width + 32, height: list.y + list.height - field.y + 64, scale: 1 };
  const { data } = await page.send('Page.captureScreenshot', { format: 'png', clip });
  writeFileSync(output, Buffer.from(data, 'base64'));
  await page.call('rp.abort');
  await pending;
  console.log(`wrote ${output}`);
} finally {
  await world.close();
}
