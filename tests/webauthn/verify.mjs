// Checks a WebAuthn response from quorvalin-autofill the way a relying party's server does.
//
//   node verify.mjs registration --options FILE --response FILE --origin URL --rp-id ID
//     prints the verified credential: {"id":"<b64url>","publicKey":"<b64url COSE key>","counter":N}
//   node verify.mjs authentication --options FILE --response FILE --origin URL --rp-id ID
//       --credential FILE
//     FILE holds what registration printed; prints {"id":...,"newCounter":N,"userVerified":bool}
//
// User verification is required exactly when the options say "required". Exit status: 0 verified,
// 1 verification failed (the reason on standard error), 2 bad usage or unreadable files.
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import {
  verifyAuthenticationResponse,
  verifyRegistrationResponse,
} from '@simplewebauthn/server';
import { isoBase64URL } from '@simplewebauthn/server/helpers';
import { checkPublicKeyMatches } from './public_key_check.mjs';

class UsageError extends Error {}

function readJson(path, what) {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch (error) {
    throw new UsageError(`cannot read ${what} ${path}: ${error.message}`);
  }
}

function parseCommandLine(argv) {
  const { values, positionals } = parseArgs({
    args: argv,
    allowPositionals: true,
    options: {
      options: { type: 'string' },
      response: { type: 'string' },
      origin: { type: 'string' },
      'rp-id': { type: 'string' },
      credential: { type: 'string' },
    },
  });
  const [command] = positionals;
  if (positionals.length !== 1 || !['registration', 'authentication'].includes(command)) {
    throw new UsageError('usage: verify.mjs registration|authentication --options FILE ' +
      '--response FILE --origin URL --rp-id ID [--credential FILE]');
  }
  const required = ['options', 'response', 'origin', 'rp-id'];
  if (command === 'authentication') required.push('credential');
  for (const name of required) {
    if (values[name] === undefined) throw new UsageError(`missing --${name}`);
  }
  return { command, ...values };
}

async function verifyRegistration(args, options, response) {
  const result = await verifyRegistrationResponse({
    response,
    expectedChallenge: options.challenge,
    expectedOrigin: args.origin,
    expectedRPID: args['rp-id'],
    requireUserVerification: options.authenticatorSelection?.userVerification === 'required',
  });
  if (!result.verified) throw new Error('the registration response was not verified');
  const { credential } = result.registrationInfo;
  checkPublicKeyMatches(response, credential.publicKey);
  return {
    id: credential.id,
    publicKey: isoBase64URL.fromBuffer(credential.publicKey),
    counter: credential.counter,
  };
}

async function verifyAuthentication(args, options, response) {
  const stored = readJson(args.credential, 'credential');
  const result = await verifyAuthenticationResponse({
    response,
    expectedChallenge: options.challenge,
    expectedOrigin: args.origin,
    expectedRPID: args['rp-id'],
    credential: {
      id: stored.id,
      publicKey: isoBase64URL.toBuffer(stored.publicKey),
      counter: stored.counter,
    },
    requireUserVerification: options.userVerification === 'required',
  });
  if (!result.verified) throw new Error('the authentication response was not verified');
  const info = result.authenticationInfo;
  return { id: info.credentialID, newCounter: info.newCounter, userVerified: info.userVerified };
}

async function main() {
  let args;
  let options;
  let response;
  try {
    args = parseCommandLine(process.argv.slice(2));
    options = readJson(args.options, 'options');
    response = readJson(args.response, 'response');
  } catch (error) {
    console.error(error.message);
    return 2;
  }
  try {
    const verify = args.command === 'registration' ? verifyRegistration : verifyAuthentication;
    console.log(JSON.stringify(await verify(args, options, response)));
    return 0;
  } catch (error) {
    if (error instanceof UsageError) {
      console.error(error.message);
      return 2;
    }
    console.error(error.message);
    return 1;
  }
}

process.exitCode = await main();
