// Control calls for the connect socket: routes made without the pairing screens, the frames of
// every route per direction, and a route's history expired or its capabilities revoked.
import { canonical, keyIdOf, randomText } from './b64.mjs';
import { refuse } from './errors.mjs';
import { parseObject, requireShape } from './request-body.mjs';
import { newCapabilityTokens, pairRoute, revokeRoute } from './store.mjs';

const ok = (body) => ({ status: 200, body });
const publicKey = (v) => canonical(v, 32) !== null;
const capabilityView = (c) => ({ token: c.token, role: c.role, public_key: c.publicKey, key_id: c.keyId });

// An active route for the given identity public keys, with a capability for each end.
function createRoute(relay, bytes) {
  const body = requireShape(parseObject(bytes), { desktop_public_key: publicKey, mobile_public_key: publicKey });
  const pairing = {
    routeId: randomText(32),
    desktopPublicKey: body.desktop_public_key,
    mobilePublicKey: body.mobile_public_key,
    mobileKeyId: keyIdOf(body.mobile_public_key),
  };
  const route = pairRoute(relay.store, pairing, relay.now(), newCapabilityTokens());
  return ok({ route_id: route.routeId, desktop: capabilityView(route.desktop), mobile: capabilityView(route.mobile) });
}

function activeRoute(relay, bytes) {
  const { route_id: routeId } = requireShape(parseObject(bytes), { route_id: (v) => canonical(v, 32) !== null });
  const route = relay.store.routes.get(routeId);
  if (!route || route.status !== 'active') refuse(404, 'route_not_found', 'no active route with that id');
  return route;
}

// From now on the route's status answers 410 and its connections get "route_history_expired".
function expireRoute(relay, bytes) {
  const route = activeRoute(relay, bytes);
  route.historyExpired = true;
  relay.links.expire(route.routeId);
  return ok({ route_id: route.routeId, status: 'expired' });
}

// As a revocation by the desktop does: both capabilities revoked, both connections closed (4003).
function revokeRouteNow(relay, bytes) {
  const route = activeRoute(relay, bytes);
  revokeRoute(route);
  relay.links.revoke(route.routeId);
  return ok({ route_id: route.routeId, status: 'revoked' });
}

export const LINK_CONTROL = {
  'POST /__control/routes': createRoute,
  'POST /__control/routes/expire': expireRoute,
  'POST /__control/routes/revoke': revokeRouteNow,
  'GET /__control/links': (relay) => ok({ routes: relay.links.describe() }),
};
