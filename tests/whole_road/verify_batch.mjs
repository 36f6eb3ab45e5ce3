// Checks many registration and sign-in pairs from quorvalin-autofill in one node process, with the
// same checks as tests/webauthn/verify.mjs (whose pinned packages it uses).
//
//   node verify_batch.mjs JOBS
//     JOBS holds one JSON object per line: {"origin","rpId","registrationOptions",
//     "registrationResponse","authenticationOptions","authenticationResponse"} (file paths).
//     Prints one line per job: {"line":N,"verified":true} or {"line":N,"verified":false,
//     "reason":"..."}. The sign-in must verify against the public key that its registration made.
//
// Exit status: 0 every job verified, 1 some did not, 2 bad usage or an unreadable jobs file.
import { readFileSync } from 'node:fs';
import { checkPublicKeyMatches } from '../webauthn/public_key_check.mjs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../webauthn/package.json', import.meta.url));
const { verifyAuthenticationResponse, verifyRegistrationResponse } =
  require('@simplewebauthn/server');

const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

async function verifyPair(job) {
  const creation = readJson(job.registrationOptions);
  const registration = readJson(job.registrationResponse);
  const registered = await verifyRegistrationResponse({
    response: registration,
    expectedChallenge: creation.challenge,
    expectedOrigin: job.origin,
    expectedRPID: job.rpId,
    requireUserVerification: creation.authenticatorSelection?.userVerification === 'required',
  });
  if (!registered.verified) throw new Error('the registration was not verified');
  const { credential } = registered.registrationInfo;
  checkPublicKeyMatches(registration, credential.publicKey);

  const request = readJson(job.authenticationOptions);
  const assertion = readJson(job.authenticationResponse);
  if (assertion.id !== credential.id) {
    throw new Error(`signed with ${assertion.id}, not the registered ${credential.id}`);
  }
  const authenticated = await verifyAuthenticationResponse({
    response: assertion,
    expectedChallenge: request.challenge,
    expectedOrigin: job.origin,
    expectedRPID: job.rpId,
    credential,
    requireUserVerification: request.userVerification === 'required',
  });
  if (!authenticated.verified) throw new Error('the sign-in was not verified');
}

async function main() {
  if (process.argv.length !== 3) {
    console.error('usage: verify_batch.mjs JOBS');
    return 2;
  }
  let jobs;
  try {
    jobs = readFileSync(process.argv[2], 'utf8').split('\n').filter((line) => line !== '');
  } catch (error) {
    console.error(`cannot read ${process.argv[2]}: ${error.message}`);
    return 2;
  }
  let failed = 0;
  for (const [index, line] of jobs.entries()) {
    try {
      await verifyPair(JSON.parse(line));
      console.log(JSON.stringify({ line: index + 1, verified: true }));
    } catch (error) {
      failed += 1;
      console.log(JSON.stringify({ line: index + 1, verified: false, reason: error.message }));
    }
  }
  return failed === 0 ? 0 : 1;
}

process.exitCode = await main();
