// The system's credential identity store of a sandbox, as the desktop keeps it under the
// sandbox's HOME (see docs/native-messaging.md): tests add an identity the desktop does not hold,
// as one deleted while the desktop was not running would stay until its next start.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';

const kStoreFile =
  '.local/state/com.quorvalin.platform/credential-identities/com.quorvalin.desktop.json';

/** @param {{home: string}} sandbox */
function storePath(sandbox) {
  return `${sandbox.home}/${kStoreFile}`;
}

const hex = (base64) => Buffer.from(base64, 'base64').toString('hex');

/**
 * Adds an identity to the store (which the desktop has written by now); returns a function
 * that removes it again.
 * @param {{home: string}} sandbox
 * @param {{rpId: string, userName: string, credentialId: string, userHandle: string}} identity
 *   byte strings in base64 or base64url
 */
export function addStoredIdentity(sandbox, { rpId, userName, credentialId, userHandle }) {
  const path = storePath(sandbox);
  if (!existsSync(path)) throw new Error(`no credential identity store at ${path}`);
  const store = JSON.parse(readFileSync(path, 'utf8'));
  const added = { relyingParty: rpId, userName, credentialID: hex(credentialId),
    userHandle: hex(userHandle) };
  store.identities.push(added);
  writeFileSync(path, JSON.stringify(store));
  return () => {
    const now = JSON.parse(readFileSync(path, 'utf8'));
    now.identities = now.identities.filter((i) => i.credentialID !== added.credentialID);
    writeFileSync(path, JSON.stringify(now));
  };
}

/**
 * The identities the store offers for `rpId`: credential ID and user handle in base64url, and
 * the user name.
 * @param {{home: string}} sandbox
 * @param {string} rpId
 * @returns {{credentialId: string, userHandle: string, userName: string}[]}
 */
export function storedIdentities(sandbox, rpId) {
  const path = storePath(sandbox);
  if (!existsSync(path)) return [];
  const base64url = (text) => Buffer.from(text, 'hex').toString('base64url');
  return JSON.parse(readFileSync(path, 'utf8')).identities
    .filter((i) => i.relyingParty === rpId)
    .map((i) => ({ credentialId: base64url(i.credentialID), userHandle: base64url(i.userHandle),
      userName: i.userName }));
}

/**
 * The credential IDs (base64url) the store offers for `rpId`.
 * @param {{home: string}} sandbox
 * @param {string} rpId
 */
export function storedCredentialIds(sandbox, rpId) {
  return storedIdentities(sandbox, rpId).map((i) => i.credentialId);
}
