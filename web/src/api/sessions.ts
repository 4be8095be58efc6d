import { del, field, formQuery, get, list, patch, post, seg, type Json } from './transport';

export interface SessionSummary {
  session_id: string;
  title?: string;
  agent?: string;
  workspace?: string;
  updated_at?: string;
  pinned?: boolean;
  archived?: boolean;
  attention?: number;
  liveness?: string;
  origin?: string;
  origin_label?: string;
  subscriptions?: string[];
}

const session = (id: string) => `/v1/sessions/${seg(id)}`;

export const getSessions = (): Promise<SessionSummary[]> => get('/v1/sessions').then(list('sessions'));
export const getSessionMessages = (id: string): Promise<Json[]> =>
  get(`${session(id)}/messages`).then(list('messages'));
export const renameSession = (id: string, title: string) => patch(session(id), { title });
export const setSessionFlags = (id: string, flags: Json) => patch(session(id), flags);
export const deleteSession = (id: string) => del(session(id));
export const getArtifacts = (id: string) => get(`${session(id)}/artifacts`).then(list('artifacts'));
export const readArtifact = (id: string, path: string) =>
  get(`${session(id)}/artifacts/read${formQuery([['path', path]])}`);
export const revealArtifact = (id: string, path: string, mode: 'reveal' | 'open' = 'reveal') =>
  post(`${session(id)}/artifacts/reveal`, { path, mode });
export const getRoots = (id: string) => get(`${session(id)}/roots`).then(list('roots'));
export const addRoot = (id: string, path: string, writable: boolean) =>
  post(`${session(id)}/roots`, { path, writable });
export const removeRoot = (id: string, path: string) => del(`${session(id)}/roots${formQuery([['path', path]])}`);
export const getSessionConnections = (id: string, persona?: string) =>
  get(`${session(id)}/connections${persona ? `?persona=${encodeURIComponent(persona)}` : ''}`);
export const setSessionConnection = (id: string, connector: string, enabled: boolean, clear?: boolean) =>
  post(`${session(id)}/connections`, clear === true ? { connector, enabled, clear: true } : { connector, enabled });
export const sessionSkills = (id: string, workspace?: string) =>
  get(`${session(id)}/skills${workspace ? `?workspace=${encodeURIComponent(workspace)}` : ''}`).then(list('skills'));
// An answer without the flag reads as "not unattended" rather than undefined.
export const getUnattended = (id: string): Promise<boolean> =>
  get(`${session(id)}/unattended`)
    .then(field('unattended', false))
    .then((v) => v === true);
export const setUnattended = (id: string, unattended: boolean) => post(`${session(id)}/unattended`, { unattended });
