// The pairing calls of the desktop (start, refresh, confirm, cancel) and of the phone (claim,
// mobile-status). Each returns { status, body, commit }: commit changes the relay's memory and
// runs only when the reply goes out as computed.
import { canonical, keyIdOf } from './b64.mjs';
import { refuse } from './errors.mjs';
import { requireShape } from './request-body.mjs';
import { newCapabilityTokens, newPairing, pairRoute, pairingState } from './store.mjs';

const b64 = (length) => (v) => canonical(v, length) !== null;
const isFalse = (v) => v === false;
const isTrue = (v) => v === true;
const isNull = (v) => v === null;

const CLOSED = { cancelled: 'pairing_cancelled', expired: 'pairing_expired', paired: 'pairing_closed' };

const nothing = () => {};

function findPairing(store, body) {
  const pairing = store.pairings.get(body.pairing_id);
  if (!pairing || pairing.routeId !== body.route_id) refuse(404, 'pairing_not_found', 'no such pairing');
  return pairing;
}

function desktopPairing(ctx, body) {
  const pairing = findPairing(ctx.store, body);
  if (body.desktop_confirm_token !== pairing.desktopConfirmToken) refuse(403, 'invalid_confirm_token', 'wrong desktop confirm token');
  const state = pairingState(pairing, ctx.now());
  if (CLOSED[state]) refuse(410, CLOSED[state], `the pairing is ${state}`);
  return pairing;
}

function mobilePairing(ctx, body) {
  const pairing = findPairing(ctx.store, body);
  if (body.pairing_token !== pairing.pairingToken) refuse(403, 'invalid_pairing_token', 'wrong pairing token');
  return { pairing, state: pairingState(pairing, ctx.now()) };
}

export function start(ctx, body) {
  requireShape(body, { desktop_public_key: b64(32) });
  const pairing = newPairing(body.desktop_public_key, ctx.now() + ctx.config.pairingTtlMs);
  return {
    status: 201,
    body: {
      protocol_version: 1,
      route_id: pairing.routeId,
      pairing_id: pairing.pairingId,
      pairing_token: pairing.pairingToken,
      desktop_confirm_token: pairing.desktopConfirmToken,
      expires_at: pairing.expiresAt,
    },
    commit: () => ctx.store.pairings.set(pairing.pairingId, pairing),
  };
}

const confirmShape = (approve, mobileKey) => ({
  approve,
  desktop_confirm_token: b64(32),
  mobile_public_key: mobileKey,
  pairing_id: b64(16),
  route_id: b64(32),
});

export function refresh(ctx, body) {
  requireShape(body, confirmShape(isFalse, isNull));
  const pairing = desktopPairing(ctx, body);
  if (pairing.state !== 'claimed') refuse(409, 'claim_required', 'no phone has claimed the pairing');
  return {
    status: 200,
    body: { status: 'confirmation_required', mobile_public_key: pairing.mobilePublicKey, mobile_key_id: pairing.mobileKeyId, expires_at: pairing.expiresAt },
    commit: nothing,
  };
}

export function confirm(ctx, body) {
  requireShape(body, confirmShape(isTrue, b64(32)));
  const pairing = desktopPairing(ctx, body);
  if (pairing.state !== 'claimed') refuse(409, 'claim_required', 'no phone has claimed the pairing');
  if (body.mobile_public_key !== pairing.mobilePublicKey) refuse(409, 'claim_mismatch', 'another phone claimed the pairing');
  const tokens = newCapabilityTokens();
  return {
    status: 200,
    body: {
      status: 'paired',
      mobile_key_id: pairing.mobileKeyId,
      capability: { token: tokens.desktop, role: 'desktop', public_key: pairing.desktopPublicKey, key_id: keyIdOf(pairing.desktopPublicKey) },
    },
    commit: () => pairRoute(ctx.store, pairing, ctx.now(), tokens),
  };
}

export function cancel(ctx, body) {
  requireShape(body, { desktop_confirm_token: b64(32), pairing_id: b64(16), route_id: b64(32) });
  const pairing = desktopPairing(ctx, body);
  return { status: 200, body: { status: 'cancelled' }, commit: () => { pairing.state = 'cancelled'; } };
}

const mobileShape = { mobile_public_key: b64(32), pairing_id: b64(16), pairing_token: b64(32), route_id: b64(32) };

export function claim(ctx, body) {
  requireShape(body, mobileShape);
  const { pairing, state } = mobilePairing(ctx, body);
  if (CLOSED[state]) refuse(410, CLOSED[state], `the pairing is ${state}`);
  if (state === 'claimed' && pairing.mobilePublicKey !== body.mobile_public_key) refuse(409, 'already_claimed', 'another phone claimed the pairing');
  const mobileKeyId = keyIdOf(body.mobile_public_key);
  return {
    status: 200,
    body: { status: 'claimed', mobile_key_id: mobileKeyId, expires_at: pairing.expiresAt },
    commit: () => Object.assign(pairing, { state: 'claimed', mobilePublicKey: body.mobile_public_key, mobileKeyId }),
  };
}

export function mobileStatus(ctx, body) {
  requireShape(body, mobileShape);
  const { pairing, state } = mobilePairing(ctx, body);
  if (state === 'cancelled' || state === 'expired') refuse(410, CLOSED[state], `the pairing is ${state}`);
  if (state === 'open') refuse(409, 'claim_required', 'the pairing has not been claimed');
  if (pairing.mobilePublicKey !== body.mobile_public_key) refuse(403, 'claim_mismatch', 'another phone claimed the pairing');
  if (state === 'claimed') return { status: 200, body: { status: 'claimed' }, commit: nothing };
  const { mobile } = ctx.store.routes.get(pairing.routeId);
  return {
    status: 200,
    body: { status: 'paired', capability: { token: mobile.token, role: 'mobile', public_key: mobile.publicKey, key_id: mobile.keyId } },
    commit: nothing,
  };
}
