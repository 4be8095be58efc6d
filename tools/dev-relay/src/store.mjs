// The relay's memory: pairings, routes, issued capabilities and used nonces.
import { keyIdOf, randomText } from './b64.mjs';

export function createStore() {
  return {
    pairings: new Map(), // pairing_id -> pairing
    routes: new Map(), // route_id -> route
    capabilities: new Map(), // token -> capability
    nonces: new Map(), // nonce -> time it may be forgotten
  };
}

export function newPairing(desktopPublicKey, expiresAt) {
  return {
    pairingId: randomText(16),
    routeId: randomText(32),
    pairingToken: randomText(32),
    desktopConfirmToken: randomText(32),
    desktopPublicKey,
    expiresAt,
    mobilePublicKey: null,
    mobileKeyId: null,
    state: 'open', // open, claimed, paired, cancelled
  };
}

export function pairingState(pairing, now) {
  const live = pairing.state === 'open' || pairing.state === 'claimed';
  return live && now >= pairing.expiresAt ? 'expired' : pairing.state;
}

function issueCapability(store, routeId, role, publicKey, token) {
  const capability = { token, routeId, role, publicKey, keyId: keyIdOf(publicKey), revoked: false };
  store.capabilities.set(capability.token, capability);
  return capability;
}

export const newCapabilityTokens = () => ({ desktop: randomText(32), mobile: randomText(32) });

// Confirms a claimed pairing: a new active route and one capability for each end.
export function pairRoute(store, pairing, now, tokens) {
  pairing.state = 'paired';
  const route = {
    routeId: pairing.routeId,
    status: 'active',
    desktopPublicKey: pairing.desktopPublicKey,
    desktopKeyId: keyIdOf(pairing.desktopPublicKey),
    mobilePublicKey: pairing.mobilePublicKey,
    mobileKeyId: pairing.mobileKeyId,
    pairedAt: now,
    desktop: issueCapability(store, pairing.routeId, 'desktop', pairing.desktopPublicKey, tokens.desktop),
    mobile: issueCapability(store, pairing.routeId, 'mobile', pairing.mobilePublicKey, tokens.mobile),
  };
  store.routes.set(route.routeId, route);
  return route;
}

export function revokeRoute(route) {
  route.status = 'revoked';
  route.desktop.revoked = true;
  route.mobile.revoked = true;
}

const capabilityView = (c) => ({ route_id: c.routeId, role: c.role, token: c.token, public_key: c.publicKey, key_id: c.keyId, revoked: c.revoked });

export function describeStore(store, now) {
  const routes = [...store.routes.values()];
  return {
    pairings: [...store.pairings.values()].map((p) => ({
      pairing_id: p.pairingId,
      route_id: p.routeId,
      state: pairingState(p, now),
      expires_at: p.expiresAt,
      desktop_public_key: p.desktopPublicKey,
      mobile_public_key: p.mobilePublicKey,
      mobile_key_id: p.mobileKeyId,
      pairing_token: p.pairingToken,
      desktop_confirm_token: p.desktopConfirmToken,
    })),
    routes: routes.map((r) => ({
      route_id: r.routeId,
      status: r.status,
      desktop_public_key: r.desktopPublicKey,
      desktop_key_id: r.desktopKeyId,
      mobile_public_key: r.mobilePublicKey,
      mobile_key_id: r.mobileKeyId,
      paired_at: r.pairedAt,
    })),
    revoked_routes: routes.filter((r) => r.status === 'revoked').map((r) => r.routeId),
    capabilities: [...store.capabilities.values()].map(capabilityView),
  };
}
