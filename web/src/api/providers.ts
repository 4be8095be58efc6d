import { del, get, post, seg, type Json } from './transport';

export const getProviders = () => get('/v1/providers');
export const setProvider = (name: string, fields: Json) => post('/v1/providers', { name, fields });
export const removeProvider = (provider: string) => del(`/v1/providers/${seg(provider)}`);
export const verifyProvider = (name: string, fields: Json) => post('/v1/providers/verify', { name, fields });
export const inspectPdf = (data_url: string) => post('/v1/attachments/inspect-pdf', { data_url });
