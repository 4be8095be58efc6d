// Automations (scheduled tasks) and their runs.
import { HttpError } from '../http.mjs';
import { mustFind, removeFrom, nextId, nowIso, nowSeconds } from '../state.mjs';

const CRON = /^\s*\S+(\s+\S+){4}\s*$/;

function automation(state, id) {
  return mustFind(state, 'automations', id, 'automation');
}

function runs(state, id) {
  return (state.runs[id] ??= []);
}

function summary(state, a) {
  const unseen = runs(state, a.id).filter((r) => r.started_at > (a.seen_runs_at ?? 0));
  const latest = unseen.reduce((x, r) => (!x || r.started_at > x.started_at ? r : x), null);
  return { unseen_runs: unseen.length, unseen_failed: ['failed', 'error'].includes(latest?.status), run_count: runs(state, a.id).length, ...a };
}

function describe(cron) {
  return `cron ${cron}`;
}

export default [
  ['GET', '/v1/automations', ({ state }) => ({ tasks: state.automations.map((a) => summary(state, a)) })],
  ['GET', '/v1/automations/:id', ({ state, params }) => ({ ok: true, task: summary(state, automation(state, params.id)), runs: runs(state, params.id) })],
  ['POST', '/v1/automations', ({ state, body }) => {
    if (typeof body.title !== 'string' || body.title.trim() === '') return { ok: false, error: 'Give the automation a title.' };
    if (typeof body.instructions !== 'string' || body.instructions.trim() === '') return { ok: false, error: 'Write the instructions.' };
    if (typeof body.cron !== 'string' || !CRON.test(body.cron)) return { ok: false, error: 'The schedule must be a five-field cron expression.' };
    const id = nextId(state, 'automation', 'auto_');
    const task = {
      id,
      title: body.title,
      instructions: body.instructions,
      enabled: true,
      schedule: describe(body.cron),
      schedule_raw: { cron: body.cron },
      next_run: Math.floor(nowSeconds()) + 3600,
      last_status: '',
      always_allowed: (Array.isArray(body.permissions) ? body.permissions : [])
        .filter((p) => p && p.tool && p.target)
        .map((p, i) => ({ tool: p.tool, target: p.target, access: p.access ?? 'read', entry: `${id}:${i}` })),
      seen_runs_at: 0,
      workspace: body.workspace ?? '',
      agent: body.agent ?? 'fennim',
    };
    state.automations.push(task);
    return { ok: true, task };
  }],
  ['PATCH', '/v1/automations/:id', ({ state, params, body }) => {
    const a = automation(state, params.id);
    if ('enabled' in body) {
      if (typeof body.enabled !== 'boolean') throw new HttpError(400, 'enabled must be a boolean');
      a.enabled = body.enabled;
    }
    if ('revoke' in body) {
      const before = (a.always_allowed ?? []).length;
      a.always_allowed = (a.always_allowed ?? []).filter((g) => g.entry !== body.revoke);
      if (a.always_allowed.length === before) return { ok: false, error: 'No such standing approval.' };
    }
    if ('cron' in body) {
      if (typeof body.cron !== 'string' || !CRON.test(body.cron)) return { ok: false, error: 'The schedule must be a five-field cron expression.' };
      a.schedule_raw = { cron: body.cron };
      a.schedule = describe(body.cron);
    }
    for (const key of ['title', 'instructions']) if (typeof body[key] === 'string') a[key] = body[key];
    return { ok: true, task: a };
  }],
  ['DELETE', '/v1/automations/:id', ({ state, params }) => {
    automation(state, params.id);
    removeFrom(state, 'automations', params.id);
    delete state.runs[params.id];
    return { ok: true };
  }],
  ['POST', '/v1/automations/:id/run', ({ state, params, sockets }) => {
    const a = automation(state, params.id);
    const runId = nextId(state, 'run', 'run_');
    const sessionId = `__run__${a.id}_${runId}`;
    runs(state, a.id).unshift({ run_id: runId, session_id: sessionId, started_at: nowSeconds(), status: 'running', trigger: 'manual', artifacts: [] });
    state.sessions.push({
      session_id: sessionId, title: a.title, agent: a.agent ?? 'fennim', workspace: a.workspace ?? '', updated_at: nowIso(),
      pinned: false, archived: false, attention: 0, liveness: 'idle', origin: '', origin_label: '', subscriptions: [], unattended: false,
    });
    a.last_status = 'running';
    sockets.broadcastEvent('automation_run_started', { task_title: a.title, session_id: sessionId, workspace: a.workspace ?? '', agent: a.agent ?? 'fennim' });
    return { ok: true, run_id: runId, session_id: sessionId, workspace: a.workspace ?? '', agent: a.agent ?? 'fennim', prompt: a.instructions };
  }],
  ['POST', '/v1/automations/:id/runs/:run/finalize', ({ state, params }) => {
    const a = automation(state, params.id);
    const run = runs(state, a.id).find((r) => r.run_id === params.run);
    if (!run) throw new HttpError(404, `unknown run: ${params.run}`);
    run.status = 'completed';
    run.artifacts = (state.artifacts[run.session_id] ?? []).map((x) => x.path);
    a.last_status = 'completed';
    return { ok: true, run };
  }],
  ['POST', '/v1/automations/:id/seen', ({ state, params }) => {
    automation(state, params.id).seen_runs_at = nowSeconds();
    return { ok: true };
  }],
];
