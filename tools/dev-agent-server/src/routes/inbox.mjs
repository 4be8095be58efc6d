// Inbox, routing, channels, subscriptions and the DM route.
import { HttpError } from '../http.mjs';
import { mustFind, findIn } from '../state.mjs';
import { requireText } from './settings.mjs';

function decorate(state, item) {
  const s = findIn(state, 'sessions', item.session_id);
  return {
    ...item,
    session_title: item.session_title || s?.title || '',
    session_exists: !!s,
    session_workspace: s?.workspace ?? '',
    session_agent: s?.agent ?? '',
  };
}

export default [
  ['GET', '/v1/inbox', ({ state, query }) => {
    const session = query.get('session_id');
    const wanted = query.get('state');
    const items = state.inbox.filter((i) => (!session || i.session_id === session) && (!wanted || i.state === wanted));
    return { items: items.map((i) => decorate(state, i)) };
  }],
  ['GET', '/v1/inbox/routing', ({ state }) => ({ bindings: state.bindings })],
  ['POST', '/v1/inbox/routing/binding', ({ state, body }) => {
    const name = requireText(body, 'name');
    if (body.channel !== null && typeof body.channel !== 'string') throw new HttpError(400, 'channel must be a text or null');
    if (body.channel && !findIn(state, 'connectors', body.channel)?.connected) {
      return { ok: false, error: `Connect ${body.channel} first.` };
    }
    const binding = { name, channel: body.channel || null, target: body.channel ? String(body.target ?? '') : '' };
    const at = state.bindings.findIndex((b) => b.name === name);
    if (at >= 0) state.bindings[at] = binding;
    else state.bindings.push(binding);
    return { ok: true, binding };
  }],
  ['POST', '/v1/inbox/:item/resolve', ({ state, params, body, agent }) => {
    const item = mustFind(state, 'inbox', params.item, 'inbox item');
    if (typeof body.resolution !== 'string') throw new HttpError(400, 'resolution must be a text');
    if (item.state !== 'pending') return { ok: false, error: 'This item was already resolved.' };
    agent.prompts.answerFromInbox(item.id, body.resolution);
    return { ok: true };
  }],
  ['GET', '/v1/unrouted', ({ state }) => ({ items: state.unrouted })],
  ['GET', '/v1/channels/recent', ({ state }) => ({ channels: state.recent_channels })],
  ['GET', '/v1/subscriptions', ({ state }) => ({ subscriptions: state.subscriptions.map((sub) => ({
    ...sub, session_title: findIn(state, 'sessions', sub.session_id)?.title ?? sub.session_title ?? '',
  })) })],
  ['POST', '/v1/subscriptions', ({ state, body }) => {
    const sessionId = requireText(body, 'session_id');
    const channel = requireText(body, 'channel');
    const s = mustFind(state, 'sessions', sessionId, 'session');
    const other = state.subscriptions.find((x) => x.channel === channel && x.session_id !== sessionId);
    if (other) return { ok: false, error: `That channel already belongs to ${findIn(state, 'sessions', other.session_id)?.title || other.session_id}.` };
    if (!state.subscriptions.some((x) => x.channel === channel)) {
      const recent = findIn(state, 'recent_channels', channel);
      state.subscriptions.push({ session_id: sessionId, channel, channel_name: recent?.name ?? channel, collision: false, routing_target: '' });
    }
    s.subscriptions = [...new Set([...(s.subscriptions ?? []), channel])];
    return { ok: true };
  }],
  ['POST', '/v1/subscriptions/remove', ({ state, body }) => {
    const sessionId = requireText(body, 'session_id');
    const channel = requireText(body, 'channel');
    state.subscriptions = state.subscriptions.filter((x) => !(x.channel === channel && x.session_id === sessionId));
    const s = findIn(state, 'sessions', sessionId);
    if (s) s.subscriptions = (s.subscriptions ?? []).filter((c) => c !== channel);
    return { ok: true };
  }],
  ['GET', '/v1/messaging/dm-route', ({ state }) => ({ dm_session: state.messaging.dm_session ?? null })],
  ['POST', '/v1/messaging/dm-route', ({ state, body }) => {
    if (body.session_id !== null && typeof body.session_id !== 'string') throw new HttpError(400, 'session_id must be a text or null');
    if (body.session_id) mustFind(state, 'sessions', body.session_id, 'session');
    state.messaging.dm_session = body.session_id || null;
    return { ok: true };
  }],
];
