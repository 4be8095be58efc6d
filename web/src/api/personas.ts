import { announcePersonasChanged } from './changeEvents';
import { del, field, get, list, post, seg, type Json } from './transport';

export interface PersonaSummary {
  id: string;
  name?: string;
  enabled?: boolean;
  surfaced?: boolean;
  default?: boolean;
  icon?: string;
  family?: string;
  tagline?: string;
  needs_workspace?: boolean;
}

const persona = (id: string) => `/v1/personas/${seg(id)}`;

// An answer without the list gives an empty one, never undefined.
export const getPersonas = (): Promise<PersonaSummary[]> => get('/v1/personas').then(list('personas'));
export const getPersonaDetail = (id: string) => get(persona(id));

export async function updatePersona(id: string, changes: Json) {
  const body = await post(persona(id), changes);
  if (!body || body.ok !== false) announcePersonasChanged();
  return body;
}

export async function deletePersona(id: string) {
  const body = await del(persona(id));
  if (body && body.ok) announcePersonasChanged();
  return body;
}

export async function installPersona(record: Json) {
  const body = await post('/v1/personas/install', record);
  if (body && body.ok) announcePersonasChanged();
  return body;
}

export const setPersonaConnection = (id: string, connector: string, enabled: boolean) =>
  post(`${persona(id)}/connections`, { connector, enabled }).then(field('default_connections', null));

export async function setPersonaEnabled(id: string, enabled: boolean) {
  const body = await post(`${persona(id)}/enable`, { enabled });
  if (body && body.ok) announcePersonasChanged();
  return body;
}
