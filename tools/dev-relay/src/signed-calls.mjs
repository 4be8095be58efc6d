// The signed route calls: revocation of the phone by the desktop, and route status.
import { canonical } from './b64.mjs';
import { refuse } from './errors.mjs';
import { parseObject, requireShape } from './request-body.mjs';
import { revokeRoute } from './store.mjs';

const nothing = () => {};

export function revoke(ctx, { capability, bytes }) {
  const route = ctx.store.routes.get(capability.routeId);
  if (route.status === 'revoked') refuse(404, 'route_not_found', 'the route is already revoked');
  if (capability.role !== 'desktop') refuse(403, 'role_forbidden', 'only the desktop revokes the phone');
  const body = requireShape(parseObject(bytes), {
    route_id: (v) => v === route.routeId,
    target_key_id: (v) => canonical(v, 16) !== null,
    target_role: (v) => v === 'mobile',
  });
  if (body.target_key_id !== route.mobileKeyId) refuse(409, 'target_mismatch', 'the key id is not the route\'s phone');
  return {
    status: 200,
    body: { status: 'revoked', role: 'mobile', key_id: route.mobileKeyId },
    commit: () => {
      revokeRoute(route);
      ctx.links.revoke(route.routeId);
    },
  };
}

export function routeStatus(ctx, { capability }) {
  if (capability.revoked) refuse(403, 'capability_revoked', 'the capability is revoked');
  if (ctx.store.routes.get(capability.routeId).historyExpired) refuse(410, 'route_history_expired', 'the route\'s history has expired');
  return { status: 200, body: { protocol_version: 1, status: 'active' }, commit: nothing };
}
