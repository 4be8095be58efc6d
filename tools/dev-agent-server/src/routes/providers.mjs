// Model providers, credential checks, PDF inspection.
import { HttpError } from '../http.mjs';
import { mustFind } from '../state.mjs';
import { requireText } from './settings.mjs';

function checkFields(body) {
  if (!body.fields || typeof body.fields !== 'object' || Array.isArray(body.fields)) throw new HttpError(400, 'fields must be an object');
  return body.fields;
}

// A key containing "invalid" is refused, so tests can reach the error path.
function verify(provider, fields) {
  for (const f of provider.fields ?? []) {
    if (f.required && !(typeof fields[f.key] === 'string' && fields[f.key].trim() !== '')) {
      return { ok: false, error: `${f.label ?? f.key} is required.` };
    }
  }
  if (Object.values(fields).some((v) => typeof v === 'string' && v.includes('invalid'))) {
    return { ok: false, error: 'The provider rejected these credentials (401 Unauthorized).' };
  }
  return { ok: true };
}

export default [
  ['GET', '/v1/providers', ({ state }) => state.providers],
  ['POST', '/v1/providers', ({ state, body }) => {
    const p = mustFind(state, 'providers', requireText(body, 'name'), 'provider');
    p.values = { ...(p.values ?? {}), ...checkFields(body) };
    p.configured = true;
    return { ok: true, provider: p };
  }],
  ['DELETE', '/v1/providers/:name', ({ state, params }) => {
    const p = mustFind(state, 'providers', params.name, 'provider');
    p.values = {};
    p.configured = false;
    return { ok: true };
  }],
  ['POST', '/v1/providers/verify', ({ state, body }) => {
    const p = mustFind(state, 'providers', requireText(body, 'name'), 'provider');
    return verify(p, checkFields(body));
  }],
  ['POST', '/v1/attachments/inspect-pdf', ({ body }) => {
    const url = body.data_url;
    if (typeof url !== 'string' || !url.startsWith('data:application/pdf')) return { ok: false, error: 'Not a PDF data URL.' };
    const bytes = Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
    const text = bytes.toString('latin1');
    if (!text.startsWith('%PDF')) return { ok: false, error: 'The file is not a PDF.' };
    const pages = (text.match(/\/Type\s*\/Page(?!s)/g) ?? []).length || 1;
    return { ok: true, pages, size: bytes.length };
  }],
];
