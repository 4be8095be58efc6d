// `cli.mjs pair`: pairs this phone from a pairing payload and prints two JSON lines, one when the
// pairing is claimed and one with the capability once the desktop confirms.
//   cli.mjs pair --payload <text> [--ca <pem file>] [--identity-seed <b64>] [--exchange-secret <b64>] [--poll-ms <n>]
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { canonical } from './base64url.mjs';
import { pairPhone } from './pairing.mjs';
import { identity } from './peer.mjs';

const print = (line) => process.stdout.write(`${JSON.stringify(line)}\n`);

function secret(text, name) {
  if (text === undefined) return undefined;
  const bytes = canonical(text, 32);
  if (!bytes) throw new Error(`--${name} must be base64url of 32 bytes`);
  return bytes;
}

export async function runPairCommand(args) {
  try {
    const { values } = parseArgs({
      args,
      options: {
        payload: { type: 'string' },
        ca: { type: 'string' },
        'identity-seed': { type: 'string' },
        'exchange-secret': { type: 'string' },
        'poll-ms': { type: 'string', default: '1000' },
      },
    });
    if (values.payload === undefined) throw new Error('--payload is required');
    const phone = identity(secret(values['identity-seed'], 'identity-seed'), secret(values['exchange-secret'], 'exchange-secret'));
    const { payload, capability } = await pairPhone(values.payload, phone, {
      ca: values.ca === undefined ? undefined : readFileSync(values.ca),
      pollMs: Number(values['poll-ms']),
      onClaimed: ({ routeId, mobileKeyId }) => print({ claimed: { route_id: routeId, mobile_key_id: mobileKeyId } }),
    });
    print({
      paired: {
        route_id: payload.route_id,
        desktop_key_id: payload.desktop_key_id,
        capability: { token: capability.token, role: capability.role, public_key: capability.publicKey, key_id: capability.keyId },
        identity_seed: phone.identitySeed.toString('base64url'),
        exchange_secret: phone.exchangeSecret.toString('base64url'),
      },
    });
    return 0;
  } catch (err) {
    print({ error: err.message });
    return 1;
  }
}
