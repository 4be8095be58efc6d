// Personas.
import { HttpError } from '../http.mjs';
import { mustFind, removeFrom, findIn } from '../state.mjs';
import { requireBool, requireText } from './settings.mjs';

const PERSONA_FLAGS = ['enabled', 'surfaced', 'default'];

function persona(state, id) {
  return mustFind(state, 'personas', id, 'persona');
}

export default [
  ['GET', '/v1/personas', ({ state }) => ({ personas: state.personas })],
  ['POST', '/v1/personas/install', ({ state, body }) => {
    const source = body.git_url ?? body.dir;
    if (typeof source !== 'string' || source.trim() === '') return { ok: false, error: 'Give a git URL or a folder.' };
    const id = source.replace(/\.git$/, '').split(/[/\\]/).filter(Boolean).pop().toLowerCase().replace(/[^a-z0-9_-]/g, '-');
    if (findIn(state, 'personas', id)) return { ok: false, error: `A persona named ${id} is already installed.` };
    const entry = {
      id, name: id, tagline: `Installed from ${source}`, enabled: true, surfaced: true, default: false,
      icon: 'sparkle', family: '', builtin: false, tools: ['read_file'], default_connections: [],
    };
    state.personas.push(entry);
    return {
      ok: true,
      personas: state.personas,
      consent: [{ id, name: id, description: entry.tagline, tools: entry.tools, risk: [], connectors: false, messaging: false, mcp: [], recommended_mode: 'interactive' }],
    };
  }],
  ['GET', '/v1/personas/:id', ({ state, params }) => {
    const p = persona(state, params.id);
    return {
      description: '', tools: [], recommends: [], default_connections: [], recommended_models: [],
      default_permission_mode: 'interactive', workspace: '', ...p,
    };
  }],
  ['POST', '/v1/personas/:id', ({ state, params, body }) => {
    const p = persona(state, params.id);
    for (const flag of PERSONA_FLAGS) {
      if (flag in body && typeof body[flag] !== 'boolean') throw new HttpError(400, `${flag} must be a boolean`);
    }
    if (body.default === true) for (const other of state.personas) other.default = false;
    Object.assign(p, body, { id: p.id });
    return { ok: true, personas: state.personas };
  }],
  ['DELETE', '/v1/personas/:id', ({ state, params }) => {
    const p = persona(state, params.id);
    if (p.builtin) return { ok: false, error: `${p.name} is built in and cannot be removed.` };
    removeFrom(state, 'personas', params.id);
    return { ok: true, personas: state.personas };
  }],
  ['POST', '/v1/personas/:id/connections', ({ state, params, body }) => {
    const p = persona(state, params.id);
    const connectorName = requireText(body, 'connector');
    const enabled = requireBool(body, 'enabled');
    const list = (p.default_connections ??= []).filter((c) => c.connector !== connectorName);
    const c = findIn(state, 'connectors', connectorName);
    list.push({ connector: connectorName, enabled, connected: !!c?.connected });
    p.default_connections = list;
    return { ok: true, default_connections: list };
  }],
  ['POST', '/v1/personas/:id/enable', ({ state, params, body }) => {
    persona(state, params.id).enabled = requireBool(body, 'enabled');
    return { ok: true };
  }],
];
