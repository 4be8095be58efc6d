// Health and settings.
import { HttpError } from '../http.mjs';

const setters = {
  'default-model': (s, b) => { s.model = requireText(b, 'model'); },
  onboarded: (s, b) => { s.onboarded = requireBool(b, 'value'); },
  'context-bar': (s, b) => { s.context_bar = requireBool(b, 'context_bar'); },
  'sessions-peek': (s, b) => {
    if (!Number.isInteger(b.sessions_peek) || b.sessions_peek < 0) throw new HttpError(400, 'sessions_peek must be a non-negative integer');
    s.sessions_peek = b.sessions_peek;
  },
  'nav-layout': (s, b) => {
    if (b.nav_layout !== 'flat' && b.nav_layout !== 'grouped') throw new HttpError(400, 'nav_layout must be "flat" or "grouped"');
    s.nav_layout = b.nav_layout;
  },
  pdf: (s, b) => pick(s, b, ['pdf_fallback', 'pdf_max_pages', 'pdf_max_mb']),
  compaction: (s, b) => pick(s, b, ['compaction_threshold_pct', 'compaction_cap_tokens', 'compaction_model']),
};

export function requireText(body, key) {
  if (typeof body[key] !== 'string' || body[key].trim() === '') throw new HttpError(400, `${key} must be a non-empty text`);
  return body[key];
}

export function requireBool(body, key) {
  if (typeof body[key] !== 'boolean') throw new HttpError(400, `${key} must be a boolean`);
  return body[key];
}

function pick(target, body, keys) {
  for (const key of keys) if (key in body) target[key] = body[key];
}

function changeModels(state, body, add) {
  const model = requireText(body, 'model');
  const s = state.settings;
  if (add && !s.models.includes(model)) s.models.push(model);
  if (!add) {
    if (!s.models.includes(model)) return { ok: false, error: `Model ${model} is not in the list`, models: s.models, model: s.model };
    s.models = s.models.filter((m) => m !== model);
    if (s.model === model) s.model = s.models[0] ?? '';
  }
  return { ok: true, models: s.models, model: s.model };
}

export default [
  ['GET', '/v1/health', ({ state }) => ({
    ok: true,
    status: 'ok',
    model: state.settings.model,
    default_workspace: state.settings.default_workspace ?? '',
  })],
  ['GET', '/v1/settings', ({ state }) => state.settings],
  ...Object.entries(setters).map(([name, apply]) => ['POST', `/v1/settings/${name}`, ({ state, body }) => {
    apply(state.settings, body);
    return { ok: true, ...state.settings };
  }]),
  ['POST', '/v1/settings/models/add', ({ state, body }) => changeModels(state, body, true)],
  ['POST', '/v1/settings/models/remove', ({ state, body }) => changeModels(state, body, false)],
  ['POST', '/v1/settings/scratch-base', ({ state, body }) => {
    if (typeof body.path !== 'string' || body.path.trim() === '') return { ok: false, error: 'Choose a folder for new sessions.' };
    state.settings.scratch_base = body.path;
    return { ok: true, path: body.path };
  }],
];
