// Control API for tests: reset, seed, script, a desktop turn, recorded requests, faults, events.
import { HttpError } from './http.mjs';
import { cloneState, seedState } from './state.mjs';
import { validateScript } from './agent/script.mjs';

export const CONTROL_ROUTES = [
  ['POST', '/__control/reset', ({ ctx }) => {
    ctx.agent.reset();
    ctx.state = cloneState(ctx.fixtures);
    ctx.scripts = [];
    ctx.recorder.clear();
    ctx.faults.clear();
    return { ok: true };
  }],
  ['POST', '/__control/seed', ({ ctx, body }) => {
    seedState(ctx.state, body);
    return { ok: true };
  }],
  ['GET', '/__control/state', ({ ctx }) => ctx.state],
  ['POST', '/__control/script', ({ ctx, body }) => {
    const steps = validateScript(body);
    const session = body.session_id ?? null;
    if (session !== null && typeof session !== 'string') throw new HttpError(400, 'session_id must be a text');
    ctx.scripts.push({ session, steps });
    return { ok: true, queued: ctx.scripts.length };
  }],
  // A turn as the desktop page starts it with `user_message`, with no session socket open.
  ['POST', '/__control/turn', ({ ctx, body }) => {
    if (typeof body.session_id !== 'string' || body.session_id === '') throw new HttpError(400, 'session_id must be a non-empty text');
    if (typeof body.text !== 'string') throw new HttpError(400, 'text must be a text');
    const rejected = ctx.agent.takeUserMessage(body.session_id, { text: body.text });
    if (rejected) throw new HttpError(409, rejected);
    return { ok: true };
  }],
  ['GET', '/__control/scripts', ({ ctx }) => ({ scripts: ctx.scripts })],
  ['GET', '/__control/requests', ({ ctx }) => ({ requests: ctx.recorder.entries })],
  ['DELETE', '/__control/requests', ({ ctx }) => {
    ctx.recorder.clear();
    return { ok: true };
  }],
  ['GET', '/__control/faults', ({ ctx }) => ctx.faults.snapshot()],
  ['POST', '/__control/faults', ({ ctx, body }) => {
    const { drop } = ctx.faults.set(body);
    const dropped = drop ? ctx.sockets.dropAll() : 0;
    return { ok: true, dropped, ...ctx.faults.snapshot() };
  }],
  ['POST', '/__control/events', ({ ctx, body }) => {
    if (typeof body.type !== 'string') throw new HttpError(400, 'type must be a text');
    const delivered = ctx.sockets.broadcastEvent(body.type, body.data ?? {});
    return { ok: true, delivered };
  }],
];
