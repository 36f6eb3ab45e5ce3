// The check both verifiers add to the relying-party library's own: the browser's `publicKey`
// must be the key the attestation object carries.
import { createPublicKey } from 'node:crypto';
import { decodeCredentialPublicKey, isoBase64URL } from '@simplewebauthn/server/helpers';

// The browser's `publicKey` (SubjectPublicKeyInfo) must be the attested COSE key, in the same
// algorithm: relying parties that do not read CBOR take the key from there.
export function checkPublicKeyMatches(response, cosePublicKey) {
  const cose = decodeCredentialPublicKey(cosePublicKey);
  const alg = cose.get(3);
  if (response.response.publicKeyAlgorithm !== alg) {
    throw new Error(`publicKeyAlgorithm ${response.response.publicKeyAlgorithm} is not the ` +
      `attested key's ${alg}`);
  }
  const spki = createPublicKey({
    key: Buffer.from(isoBase64URL.toBuffer(response.response.publicKey)),
    format: 'der',
    type: 'spki',
  }).export({ format: 'jwk' });
  const coordinate = (label) => isoBase64URL.fromBuffer(cose.get(label));
  if (spki.x !== coordinate(-2) || (cose.has(-3) && spki.y !== coordinate(-3))) {
    throw new Error('publicKey is not the attested credential public key');
  }
}
