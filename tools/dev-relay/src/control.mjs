// The control API under /__control/ that tests use to inspect and steer the relay.
import { ARTIFACT_CONTROL, clearArtifactStore } from './artifact-calls.mjs';
import { canonical } from './b64.mjs';
import { DURATIONS, durationsAsWire, isDuration } from './config.mjs';
import { errorBody, refuse } from './errors.mjs';
import { CALLS, SWITCHES, knownSwitch } from './faults.mjs';
import { LINK_CONTROL } from './link-control.mjs';
import { linkOptionsProblem } from './link-faults.mjs';
import { claim } from './pairing-calls.mjs';
import { phoneKey } from './phone-key.mjs';
import { parseObject } from './request-body.mjs';
import { createStore, describeStore } from './store.mjs';

const ok = (body) => ({ status: 200, body });

function setFaults(relay, body) {
  const active = parseObject(body);
  const unknown = Object.keys(active).filter((name) => !knownSwitch(name));
  if (unknown.length) refuse(400, 'unknown_fault', `unknown fault switches: ${unknown.join(', ')}`);
  const on = Object.entries(active).filter(([, v]) => v !== false && v !== null);
  const problems = on.map(([name, value]) => linkOptionsProblem(name, value)).filter(Boolean);
  if (problems.length) refuse(400, 'invalid_request', problems.join('; '));
  relay.faults = Object.fromEntries(on);
  relay.links.resume();
  relay.shaping.faultsChanged();
  return ok({ faults: relay.faults });
}

function setConfig(relay, body) {
  const changes = parseObject(body);
  for (const { option, wire } of DURATIONS) {
    if (!Object.hasOwn(changes, wire)) continue;
    if (!isDuration(changes[wire])) refuse(400, 'invalid_request', `${wire} must be a non-negative integer`);
    relay.config[option] = changes[wire];
  }
  return ok(durationsAsWire(relay.config));
}

// Long enough for any desktop call to reach the relay, short of a control client's own limit.
const AWAIT_HELD_MS = 5000;

// The optional `call` of a held-reply control body; an empty body names none.
function heldCall(body) {
  const request = body.length ? parseObject(body) : {};
  if (request.call !== undefined && !CALLS.includes(request.call)) refuse(400, 'invalid_request', `call must be one of ${CALLS.join(', ')}`);
  return request;
}

async function awaitHeld(relay, body) {
  const { call, timeout_ms: timeoutMs = AWAIT_HELD_MS } = heldCall(body);
  if (!isDuration(timeoutMs)) refuse(400, 'invalid_request', 'timeout_ms must be a non-negative integer');
  if (!(await relay.held.whenHeld(call, timeoutMs))) refuse(408, 'not_held', `no ${call ?? 'relay'} reply is held`);
  return ok({ held: relay.held.calls() });
}

function reset(relay) {
  // No caller is left waiting for a reply the reset forgets.
  relay.held.release();
  relay.links.reset();
  clearArtifactStore(relay.artifacts);
  relay.store = createStore();
  relay.faults = {};
  // Held messages go out before the cut connections close.
  relay.shaping.faultsChanged();
  relay.requests = [];
  relay.config = { ...relay.startConfig };
  return ok({ ok: true });
}

function readPayload(payload) {
  if (typeof payload !== 'string') return payload;
  try {
    return JSON.parse(payload);
  } catch {
    return refuse(400, 'invalid_request', 'the payload is not JSON');
  }
}

// Claims a pairing as a phone would, with a given or fresh phone key.
function claimAsPhone(relay, body) {
  const request = parseObject(body);
  const source = Object.hasOwn(request, 'payload') ? readPayload(request.payload) : request;
  if (source === null || typeof source !== 'object') refuse(400, 'invalid_request', 'payload must be an object');
  const seed = request.mobile_identity_seed === undefined ? undefined : canonical(request.mobile_identity_seed, 32);
  if (seed === null) refuse(400, 'invalid_request', 'mobile_identity_seed must be base64url of 32 bytes');
  const key = phoneKey(seed);
  const result = claim(relay.context(), {
    mobile_public_key: key.publicKeyText,
    pairing_id: source.pairing_id,
    pairing_token: source.pairing_token,
    route_id: source.route_id,
  });
  result.commit();
  return ok({ ...result.body, mobile_public_key: key.publicKeyText, mobile_identity_seed: key.seedText });
}

const ROUTES = {
  'POST /__control/faults': setFaults,
  'GET /__control/faults': (relay) => ok({ faults: relay.faults, used: relay.linkFaults.used(), available: SWITCHES.map((s) => ({ name: s.name, reply: s.describe })) }),
  'POST /__control/reset': reset,
  'POST /__control/config': setConfig,
  'GET /__control/state': (relay) => ok(describeStore(relay.store, relay.now())),
  'GET /__control/requests': (relay) => ok({ requests: relay.requests }),
  'POST /__control/claim': claimAsPhone,
  'GET /__control/held': (relay) => ok({ held: relay.held.calls() }),
  'POST /__control/await-held': awaitHeld,
  'POST /__control/release': (relay, body) => ok({ released: relay.held.release(heldCall(body).call) }),
  ...LINK_CONTROL,
  ...ARTIFACT_CONTROL,
};

// A reply, or a promise of one for a call that waits.
export function controlCall(relay, method, path, body) {
  const route = ROUTES[`${method} ${path}`];
  if (!route) return { status: 404, body: errorBody('not_found', `no control call ${method} ${path}`) };
  return route(relay, body);
}
