// The cloud account and its persona gallery.
import { mustFind } from '../state.mjs';

export default [
  ['GET', '/v1/cloud/status', ({ state }) => ({ signed_in: !!state.cloud.signed_in, account: state.cloud.account ?? '' })],
  // Sign-in completes outside the page; here it completes at once with the seeded account.
  ['POST', '/v1/cloud/login', ({ state }) => {
    if (state.cloud.login_completes === false) return { ok: true, pending: true };
    state.cloud.signed_in = true;
    state.cloud.account ||= 'dev@tenvora.example';
    return { ok: true };
  }],
  ['POST', '/v1/cloud/logout', ({ state }) => {
    state.cloud.signed_in = false;
    return { ok: true };
  }],
  ['GET', '/v1/cloud/gallery', ({ state }) => {
    if (!state.cloud.signed_in) return { ok: false, error: 'Sign in to see the gallery.', personas: [] };
    return { ok: true, personas: state.gallery };
  }],
  ['GET', '/v1/cloud/gallery/:item', ({ state, params }) => ({ ok: true, ...mustFind(state, 'gallery', params.item, 'gallery item') })],
];
