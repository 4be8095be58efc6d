import { del, get, list, patch, post, seg, type Json } from './transport';

const automation = (id: string) => `/v1/automations/${seg(id)}`;

export const getAutomations = () => get('/v1/automations').then(list('tasks'));
export const getAutomation = (id: string) => get(automation(id));
export const createAutomation = (record: Json) => post('/v1/automations', record);
export const updateAutomation = (id: string, changes: Json) => patch(automation(id), changes);
export const deleteAutomation = (id: string) => del(automation(id));
export const runAutomation = (id: string) => post(`${automation(id)}/run`);
export const finalizeAutomationRun = (id: string, run: string) => post(`${automation(id)}/runs/${seg(run)}/finalize`);
export const markAutomationSeen = (id: string) => post(`${automation(id)}/seen`);
