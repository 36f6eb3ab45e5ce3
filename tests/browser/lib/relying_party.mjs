// A relying party on localhost: serves the page in ../site/ and checks what the page posts back
// with @simplewebauthn/server, as a site's server does. Its rp id is "localhost" and its origin
// http://localhost:PORT (a secure context, so browsers allow WebAuthn there).
//
//   POST /registration/options    {user, rpId?, exclude?, timeout?, algorithms?, attachment?,
//                                  extensions?}                      -> {ticket, options}
//   POST /registration/verify     {ticket, response}                 -> verdict
//   POST /authentication/options  {user?, rpId?, timeout?, topOrigin?, extensions?}
//                                                                    -> {ticket, options}
//   POST /authentication/verify   {ticket, response}                 -> verdict
//
// `exclude` lists the user's registered credentials in excludeCredentials; `user` on sign-in lists
// them in allowCredentials (without it the request is discoverable); `algorithms` (COSE ids) and
// `attachment` go into pubKeyCredParams and authenticatorSelection, `extensions` (either
// ceremony) as they are.
// `topOrigin` (either ceremony) is the page that embeds this site's frame: the client data must
// say crossOrigin true with that topOrigin, and without it crossOrigin false. A
// verdict is {verified: true, credentialId, user, extensions, ...} (extensions: the client
// extension results the server received) or {verified: false, error}.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';
import {
  generateAuthenticationOptions,
  generateRegistrationOptions,
  verifyAuthenticationResponse,
  verifyRegistrationResponse,
} from '@simplewebauthn/server';

const kSite = new URL('../site/', import.meta.url);
const kPages = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/rp.js': ['rp.js', 'text/javascript; charset=utf-8'],
};
const kRpId = 'localhost';
const kTimeout = 60_000;

class RelyingParty {
  constructor() {
    /** @type {Map<string, {kind: string, challenge: string, rpId: string, user?: string}>} */
    this.tickets = new Map();
    /** Registered credentials by id: {user, publicKey, counter, transports}. */
    this.credentials = new Map();
    /** Every verdict, in order, for the tests' own checks. */
    this.verdicts = [];
    this.origin = '';
  }

  credentialsOf(user) {
    return [...this.credentials.entries()]
      .filter(([, credential]) => credential.user === user)
      .map(([id, credential]) => ({ id, transports: credential.transports }));
  }

  async registrationOptions({ user, rpId = kRpId, exclude = false, timeout = kTimeout,
    algorithms, attachment, extensions, topOrigin }) {
    const options = await generateRegistrationOptions({
      ...(algorithms ? { supportedAlgorithmIDs: algorithms } : {}),
      ...(extensions ? { extensions } : {}),
      rpName: 'Quorvalin test site',
      rpID: rpId,
      userName: user,
      userDisplayName: user,
      timeout,
      attestationType: 'none',
      excludeCredentials: exclude ? this.credentialsOf(user) : [],
      authenticatorSelection: { residentKey: 'preferred', userVerification: 'preferred',
        ...(attachment ? { authenticatorAttachment: attachment } : {}) },
    });
    return this.issue({ kind: 'registration', challenge: options.challenge, rpId, user, topOrigin },
      options);
  }

  async authenticationOptions({ user, rpId = kRpId, timeout = kTimeout, topOrigin, extensions }) {
    const options = await generateAuthenticationOptions({
      ...(extensions ? { extensions } : {}),
      rpID: rpId,
      timeout,
      userVerification: 'preferred',
      allowCredentials: user === undefined ? [] : this.credentialsOf(user),
    });
    return this.issue({ kind: 'authentication', challenge: options.challenge, rpId, user,
      topOrigin }, options);
  }

  issue(ticket, options) {
    const id = randomUUID();
    this.tickets.set(id, ticket);
    return { ticket: id, options };
  }

  take(id, kind) {
    const ticket = this.tickets.get(id);
    this.tickets.delete(id);
    if (ticket?.kind !== kind) throw new Error(`no ${kind} ticket ${id}`);
    return ticket;
  }

  /** The client data's framing, checked against the page the ticket expects around the site. */
  static framing(ticket, response) {
    const { crossOrigin, topOrigin } = JSON.parse(
      Buffer.from(response.response.clientDataJSON, 'base64url').toString('utf8'));
    const expected = ticket.topOrigin === undefined ? { crossOrigin: false }
      : { crossOrigin: true, topOrigin: ticket.topOrigin };
    if (crossOrigin !== expected.crossOrigin || topOrigin !== expected.topOrigin) {
      throw new Error(`client data says crossOrigin ${crossOrigin}, topOrigin ${topOrigin}`);
    }
    return expected;
  }

  async verifyRegistration({ ticket: id, response }) {
    const ticket = this.take(id, 'registration');
    const framing = RelyingParty.framing(ticket, response);
    const result = await verifyRegistrationResponse({
      response,
      expectedChallenge: ticket.challenge,
      expectedOrigin: this.origin,
      expectedRPID: ticket.rpId,
      requireUserVerification: false,
    });
    if (!result.verified) throw new Error('the registration was not verified');
    const { credential, aaguid } = result.registrationInfo;
    this.credentials.set(credential.id, {
      user: ticket.user,
      publicKey: credential.publicKey,
      counter: credential.counter,
      transports: credential.transports,
    });
    return { verified: true, kind: 'registration', credentialId: credential.id, user: ticket.user,
      aaguid, extensions: response.clientExtensionResults, ...framing };
  }

  async verifyAuthentication({ ticket: id, response }) {
    const ticket = this.take(id, 'authentication');
    const framing = RelyingParty.framing(ticket, response);
    const stored = this.credentials.get(response.id);
    if (stored === undefined) throw new Error(`unknown credential ${response.id}`);
    const result = await verifyAuthenticationResponse({
      response,
      expectedChallenge: ticket.challenge,
      expectedOrigin: this.origin,
      expectedRPID: ticket.rpId,
      credential: { id: response.id, publicKey: stored.publicKey, counter: stored.counter },
      requireUserVerification: false,
    });
    if (!result.verified) throw new Error('the authentication was not verified');
    stored.counter = result.authenticationInfo.newCounter;
    return { verified: true, kind: 'authentication', credentialId: response.id, user: stored.user,
      userVerified: result.authenticationInfo.userVerified, ...framing };
  }

  async verdict(verify, body) {
    let verdict;
    try {
      verdict = await verify.call(this, body);
    } catch (error) {
      verdict = { verified: false, error: error.message };
    }
    this.verdicts.push(verdict);
    return verdict;
  }

  async route(method, path, body) {
    switch (`${method} ${path}`) {
      case 'POST /registration/options': return this.registrationOptions(body);
      case 'POST /authentication/options': return this.authenticationOptions(body);
      case 'POST /registration/verify': return this.verdict(this.verifyRegistration, body);
      case 'POST /authentication/verify': return this.verdict(this.verifyAuthentication, body);
      default: return undefined;
    }
  }
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

async function handle(party, request, response) {
  const path = new URL(request.url, party.origin).pathname;
  const page = kPages[path];
  if (request.method === 'GET' && page !== undefined) {
    response.writeHead(200, { 'Content-Type': page[1], 'Cache-Control': 'no-store' });
    response.end(readFileSync(new URL(page[0], kSite)));
    return;
  }
  try {
    const text = await readBody(request);
    const answer = await party.route(request.method, path, text ? JSON.parse(text) : {});
    if (answer === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(answer));
  } catch (error) {
    response.writeHead(400, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify({ error: error.message }));
  }
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

/**
 * Starts a relying party on a port of its own, on the loopback addresses only.
 * @returns {Promise<{origin: string, party: RelyingParty, close: () => Promise<void>}>}
 */
export async function startRelyingParty() {
  const party = new RelyingParty();
  const servers = [createServer((q, s) => handle(party, q, s))];
  const port = await listen(servers[0], 0, '127.0.0.1');
  // Browsers may try ::1 first for "localhost"; serve it too where the machine has it.
  const v6 = createServer((q, s) => handle(party, q, s));
  try {
    await listen(v6, port, '::1');
    servers.push(v6);
  } catch {
    // no IPv6 loopback here: 127.0.0.1 alone serves localhost
  }
  party.origin = `http://localhost:${port}`;
  const close = () => Promise.all(servers.map((server) => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => resolve());
  }))).then(() => undefined);
  return { origin: party.origin, party, close };
}
