// Skills, including the staged upload of a skill archive.
import { HttpError } from '../http.mjs';
import { mustFind, removeFrom, findIn } from '../state.mjs';
import { requireText } from './settings.mjs';

function skill(state, name) {
  return mustFind(state, 'skills', name, 'skill');
}

export default [
  ['GET', '/v1/skills', ({ state }) => ({ skills: state.skills })],
  ['POST', '/v1/skills', ({ state, body }) => {
    const name = requireText(body, 'name');
    if (findIn(state, 'skills', name)) return { ok: false, error: `A skill named ${name} already exists.` };
    const entry = { description: '', instructions: '', enabled: true, source: 'local', files: 0, ...body, name };
    state.skills.push(entry);
    return { ok: true, skill: entry };
  }],
  ['PATCH', '/v1/skills/:name', ({ state, params, body }) => {
    const s = skill(state, params.name);
    Object.assign(s, body, { name: s.name });
    return { ok: true, skill: s };
  }],
  ['POST', '/v1/skills/:name/reveal', ({ state, params }) => {
    skill(state, params.name);
    return { ok: true };
  }],
  ['DELETE', '/v1/skills/:name', ({ state, params }) => {
    skill(state, params.name);
    removeFrom(state, 'skills', params.name);
    return { ok: true };
  }],
  ['POST', '/v1/skills/upload', ({ state, body }) => {
    if (typeof body.data_b64 !== 'string' || body.data_b64 === '') return { ok: false, error: 'The archive is empty.' };
    const bytes = Buffer.from(body.data_b64, 'base64');
    // A zip archive starts with "PK".
    if (bytes.length < 4 || bytes[0] !== 0x50 || bytes[1] !== 0x4b) return { ok: false, error: 'The file is not a skill archive (.zip).' };
    const filename = typeof body.filename === 'string' ? body.filename : '';
    const name = (filename.replace(/\.(zip|skill)$/i, '') || 'uploaded-skill').toLowerCase().replace(/[^a-z0-9_-]/g, '-');
    state.staged ??= {};
    const token = `stage_${Object.keys(state.staged).length + 1}_${Date.now().toString(36)}`;
    const staged = { name, description: `Uploaded from ${filename || 'an archive'}`, instructions: '', files: ['SKILL.md'] };
    state.staged[token] = staged;
    return { ok: true, token, ...staged };
  }],
  ['POST', '/v1/skills/upload/confirm', ({ state, body }) => {
    const staged = state.staged?.[body.token];
    if (!staged) return { ok: false, error: 'The upload expired; upload the archive again.' };
    const scope = body.scope ?? 'global';
    if (scope !== 'global' && scope !== 'workspace') throw new HttpError(400, 'scope must be "global" or "workspace"');
    if (scope === 'workspace' && typeof body.workspace !== 'string') throw new HttpError(400, 'workspace is required for scope "workspace"');
    delete state.staged[body.token];
    const entry = { name: staged.name, description: staged.description, instructions: staged.instructions, enabled: true, source: 'uploaded', files: staged.files.length, scope, ...(body.workspace ? { workspace: body.workspace } : {}) };
    removeFrom(state, 'skills', entry.name);
    state.skills.push(entry);
    return { ok: true, skill: entry };
  }],
];
