import { del, formQuery, get, list, patch, put, seg, type Json } from './transport';

export const getMemory = () => get('/v1/memory').then(list('memory'));
export const updateMemory = (id: string | number, content: string) => patch(`/v1/memory/${seg(id)}`, { content });
export const deleteMemory = (id: string | number) => del(`/v1/memory/${seg(id)}`);
export const deleteAllMemory = () => del('/v1/memory');
export const getMemorySettings = () => get('/v1/memory/settings');
export const setMemorySettings = (settings: Json) => put('/v1/memory/settings', settings);

export interface AuditFilters {
  limit?: number;
  session_id?: string;
  connector?: string;
  tool?: string;
}

export const getAudit = (filters: AuditFilters = {}) =>
  get(
    `/v1/audit${formQuery([
      ['limit', filters.limit],
      ['session_id', filters.session_id],
      ['connector', filters.connector],
      ['tool', filters.tool],
    ])}`,
  ).then(list('events'));
