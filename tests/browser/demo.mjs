// The main job in a real browser, for scripts/demo --browser: headless Chromium with the
// extension, the native host installed in a temporary home, the relying party on localhost.
// The page registers a passkey and signs in with it, the consent window is accepted as a user
// would, and so is the desktop's own prompt on the X display of $DISPLAY (scripts/demo starts a
// private one): xdotool types a master password chosen at random for this run's new vault and
// clicks the window's button. The server's verification of both is printed. Everything started
// is stopped and the temporary home removed, whatever happens.
//   node demo.mjs [USER]     exit 0 when both were verified, 1 otherwise
import { randomBytes } from 'node:crypto';
import { kContinue, answerConsent } from './lib/consent.mjs';
import { answerPrompt } from './lib/desktop_prompt.mjs';
import { openWorld } from './lib/world.mjs';

const user = process.argv[2] ?? 'alice';
const display = process.env.DISPLAY;
const password = randomBytes(18).toString('base64url');

async function ceremony(world, what, call, request, fields) {
  const pending = world.page.call(call, request);
  const { text: consent } = await answerConsent(world.browser, kContinue, pending);
  console.log(`consent window: ${consent.split('\n').filter((l) => l.trim()).join(' | ')}`);
  console.log(`(accepted: the button "${kContinue}")`);
  const shown = await answerPrompt({ display, password, fields });
  console.log(`the desktop's prompt at (${shown.x}, ${shown.y}): xdotool typed the ` +
    `${fields === 2 ? 'new master password twice' : 'master password'} and clicked its button`);
  const result = await pending;
  if (!result.ok) {
    throw new Error(`${what} failed: ${JSON.stringify(result.error ?? result.server)}`);
  }
  console.log(`${what} verified by the server: ${JSON.stringify(result.server)}`);
  return result;
}

if (!display) {
  console.error('DISPLAY is not set: the desktop needs an X display for its prompt (scripts/demo ' +
    '--browser starts a private one)');
  process.exit(1);
}
const world = await openWorld({ browser: 'chromium', name: 'demo', display });
let failed = false;
try {
  console.log(`== The relying party at ${world.rp.origin}, its page open in headless Chromium ` +
    'with the extension (home: a temporary directory)');
  console.log(`== Registering a passkey for ${user} from the page ` +
    '(navigator.credentials.create; the host launches the desktop application)');
  await ceremony(world, 'registration', 'rp.register', { user }, 2);
  console.log('== Signing in from the page with a discoverable request (navigator.credentials.get)');
  await ceremony(world, 'sign-in', 'rp.signIn', {}, 1);
} catch (error) {
  console.error(error.message);
  failed = true;
} finally {
  await world.close();
}
process.exitCode = failed ? 1 : 0;
