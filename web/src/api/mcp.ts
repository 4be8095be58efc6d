import { del, get, list, patch, post, seg, type Json } from './transport';

const server = (name: string) => `/v1/mcp/${seg(name)}`;

export const getMcpServers = () => get('/v1/mcp').then(list('servers'));
export const addMcpServer = (name: string, config: Json) => post('/v1/mcp', { name, config });
export const patchMcpServer = (name: string, changes: Json) => patch(server(name), changes);
export const deleteMcpServer = (name: string) => del(server(name));
export const getMcpTools = (name: string) => get(`${server(name)}/tools`);
export const reloadMcp = () => post('/v1/mcp/reload');
export const connectMcp = (name: string) => post(`${server(name)}/connect`);
export const signoutMcp = (name: string) => post(`${server(name)}/signout`);
