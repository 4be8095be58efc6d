import { field, formQuery, get, list, post, seg } from './transport';

export const getInbox = (session_id?: string, state = 'pending') =>
  get(
    `/v1/inbox${formQuery([
      ['session_id', session_id],
      ['state', state],
    ])}`,
  ).then(list('items'));
export const resolveInboxItem = (item: string, resolution: string) =>
  post(`/v1/inbox/${seg(item)}/resolve`, { resolution });
export const getInboxRouting = () => get('/v1/inbox/routing').then(list('bindings'));
export const setInboxBinding = (name: string, channel: string | null, target: string) =>
  post('/v1/inbox/routing/binding', { name, channel, target });
export const getUnrouted = () => get('/v1/unrouted').then(list('items'));
export const getRecentChannels = () => get('/v1/channels/recent').then(list('channels'));
export const getSubscriptions = () => get('/v1/subscriptions').then(list('subscriptions'));
export const subscribeChannel = (session_id: string, channel: string) =>
  post('/v1/subscriptions', { session_id, channel });
export const unsubscribeChannel = (session_id: string, channel: string) =>
  post('/v1/subscriptions/remove', { session_id, channel });
export const getDmRoute = () => get('/v1/messaging/dm-route').then(field<string | null>('dm_session', null));
export const setDmRoute = (session_id: string) => post('/v1/messaging/dm-route', { session_id });
