import { get, post, type Json } from './transport';

export interface HealthRecord {
  model?: string;
  default_workspace?: string;
  [key: string]: unknown;
}

export const getHealth = (): Promise<HealthRecord> => get('/v1/health');
export const getSettings = (): Promise<Json> => get('/v1/settings');
export const setDefaultModel = (model: string) => post('/v1/settings/default-model', { model });
export const addModel = (model: string) => post('/v1/settings/models/add', { model });
export const removeModel = (model: string) => post('/v1/settings/models/remove', { model });
export const setOnboarded = (value: boolean) => post('/v1/settings/onboarded', { value });
export const setPdfSettings = (changes: Json) => post('/v1/settings/pdf', changes);
export const setCompactionSettings = (changes: Json) => post('/v1/settings/compaction', changes);
export const setContextBar = (context_bar: boolean) => post('/v1/settings/context-bar', { context_bar });
export const setSessionsPeek = (sessions_peek: number) => post('/v1/settings/sessions-peek', { sessions_peek });
export const setScratchBase = (path: string) => post('/v1/settings/scratch-base', { path });
export const setNavLayout = (nav_layout: 'flat' | 'grouped') => post('/v1/settings/nav-layout', { nav_layout });
