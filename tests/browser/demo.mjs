// The main job in a real browser, for scripts/demo --browser: headless Chromium with the
// extension, the native host installed in a temporary home, the relying party on localhost.
// The page registers a passkey and signs in with it, the consent window is accepted as a user
// would, and the server's verification of both is printed. Everything started is stopped and
// the temporary home removed, whatever happens.
//   node demo.mjs [USER]     exit 0 when both were verified, 1 otherwise
import { kContinue, answerConsent } from './lib/consent.mjs';
import { openWorld } from './lib/world.mjs';

const user = process.argv[2] ?? 'alice';

async function ceremony(world, what, call, request) {
  const pending = world.page.call(call, request);
  const { text: consent } = await answerConsent(world.browser, kContinue, pending);
  console.log(`consent window: ${consent.split('\n').filter((l) => l.trim()).join(' | ')}`);
  console.log(`(accepted: the button "${kContinue}")`);
  const result = await pending;
  if (!result.ok) {
    throw new Error(`${what} failed: ${JSON.stringify(result.error ?? result.server)}`);
  }
  console.log(`${what} verified by the server: ${JSON.stringify(result.server)}`);
  return result;
}

const world = await openWorld({ browser: 'chromium', name: 'demo' });
let failed = false;
try {
  console.log(`== The relying party at ${world.rp.origin}, its page open in headless Chromium ` +
    'with the extension (home: a temporary directory)');
  console.log(`== Registering a passkey for ${user} from the page ` +
    '(navigator.credentials.create; the host launches the desktop application)');
  await ceremony(world, 'registration', 'rp.register', { user });
  console.log('== Signing in from the page with a discoverable request (navigator.credentials.get)');
  await ceremony(world, 'sign-in', 'rp.signIn', {});
} catch (error) {
  console.error(error.message);
  failed = true;
} finally {
  await world.close();
}
process.exitCode = failed ? 1 : 0;
