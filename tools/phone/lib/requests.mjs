// The requests the command-line driver serves, as plain functions.
import { decryptArtifactFile } from './artifact.mjs';
import { createEvent } from './events.mjs';
import { openFromDesktop, sealAsPhone } from './envelope.mjs';
import { decodeFrame, encodeFrame } from './frames.mjs';
import { keyId } from './keys.mjs';
import { canonical } from './base64url.mjs';
import { identityFromTexts } from './peer.mjs';

function desktopOf(d) {
  return { identityText: d.identity, exchangeText: d.exchange, keyId: keyId(canonical(d.identity, 32)) };
}

function phoneOf(p) {
  return identityFromTexts(p.identity_seed, p.exchange_secret);
}

const OPS = {
  identity(r) {
    const id = phoneOf(r);
    return { identity: id.identityText, exchange: id.exchangeText, key_id: id.keyId };
  },
  event(r) {
    return { event: createEvent(r.device_id, r.session_id, r.type, r.payload) };
  },
  seal(r) {
    const frame = sealAsPhone({ phone: phoneOf(r.phone), desktop: desktopOf(r.desktop), routeId: r.route_id, sequence: r.sequence, ack: r.ack, event: r.event });
    return { frame: encodeFrame({ type: 'relay.ciphertext', frame }) };
  },
  open(r) {
    const decoded = decodeFrame(r.frame);
    if (decoded.type !== 'relay.ciphertext') return { frame: decoded };
    const { event, senderExchange } = openFromDesktop({ phone: phoneOf(r.phone), desktop: desktopOf(r.desktop), routeId: r.route_id, frame: decoded.frame });
    return { event, sender_exchange: senderExchange, sequence: decoded.frame.sequence, ack: decoded.frame.ack };
  },
  ack(r) {
    return { frame: encodeFrame({ type: 'relay.ack', ack: r.ack }) };
  },
  // The file named by `in`, opened for the event `payload` of session `session_id`, written
  // into `out_dir` under a name of this tool's choosing.
  decrypt_artifact(r) {
    return decryptArtifactFile({ phone: phoneOf(r.phone), desktop: desktopOf(r.desktop), routeId: r.route_id, sessionId: r.session_id, payload: r.payload, inPath: r.in, outDir: r.out_dir });
  },
};

export function runRequest(request) {
  const op = OPS[request.op];
  if (!op) throw new Error(`unknown op ${request.op}`);
  return op(request);
}
