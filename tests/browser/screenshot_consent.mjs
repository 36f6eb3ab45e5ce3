// Takes the picture of the consent window for the documentation: headless Chromium with the
// extension asks to create a passkey from the relying party's page, the window is captured once
// its buttons can be clicked, then cancelled; everything started is stopped.
//   node screenshot_consent.mjs OUTPUT.png [USER]
import { writeFileSync } from 'node:fs';
import { click, kCancel } from './lib/consent.mjs';
import { openWorld } from './lib/world.mjs';

const [output, user = 'alice'] = process.argv.slice(2);
if (output === undefined) {
  console.error('usage: screenshot_consent.mjs OUTPUT.png [USER]');
  process.exit(2);
}

const world = await openWorld({ browser: 'chromium', name: 'screenshot' });
try {
  const pending = world.page.call('rp.register', { user });
  const consent = await world.browser.nextWindow('consent.html');
  await consent.evaluateWhenReady(`document.readyState === 'complete' &&
    document.body.dataset.ready === 'true' &&
    [...document.querySelectorAll('button')].every((b) => !b.disabled)`,
  'the consent window to be ready');
  const { data } = await consent.send('Page.captureScreenshot', { format: 'png' });
  writeFileSync(output, Buffer.from(data, 'base64'));
  await click(consent, kCancel);
  await pending;
  console.log(`wrote ${output}`);
} finally {
  await world.close();
}
