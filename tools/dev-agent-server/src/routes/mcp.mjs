// MCP servers.
import { HttpError } from '../http.mjs';
import { mustFind, removeFrom, findIn } from '../state.mjs';
import { requireText } from './settings.mjs';

function server(state, name) {
  return mustFind(state, 'mcp', name, 'MCP server');
}

export default [
  ['GET', '/v1/mcp', ({ state }) => ({ servers: state.mcp })],
  ['POST', '/v1/mcp', ({ state, body }) => {
    const name = requireText(body, 'name');
    if (!body.config || typeof body.config !== 'object' || Array.isArray(body.config)) throw new HttpError(400, 'config must be an object');
    if (findIn(state, 'mcp', name)) return { ok: false, error: `An MCP server named ${name} already exists.` };
    const entry = { name, config: body.config, enabled: true, status: 'connected', tools: [] };
    state.mcp.push(entry);
    return { ok: true, server: entry };
  }],
  ['PATCH', '/v1/mcp/:name', ({ state, params, body }) => {
    const s = server(state, params.name);
    Object.assign(s, body, { name: s.name });
    return { ok: true, server: s };
  }],
  ['DELETE', '/v1/mcp/:name', ({ state, params }) => {
    server(state, params.name);
    removeFrom(state, 'mcp', params.name);
    return { ok: true };
  }],
  ['GET', '/v1/mcp/:name/tools', ({ state, params }) => {
    const s = server(state, params.name);
    if (s.status === 'error') return { ok: false, error: s.error ?? 'The server did not answer.', tools: [] };
    return { ok: true, tools: s.tools ?? [] };
  }],
  ['POST', '/v1/mcp/reload', ({ state }) => ({ ok: true, servers: state.mcp })],
  ['POST', '/v1/mcp/:name/connect', ({ state, params }) => {
    const s = server(state, params.name);
    s.status = 'connected';
    s.signed_in = true;
    return { ok: true };
  }],
  ['POST', '/v1/mcp/:name/signout', ({ state, params }) => {
    const s = server(state, params.name);
    s.signed_in = false;
    return { ok: true };
  }],
];
