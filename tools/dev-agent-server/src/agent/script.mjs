// Scripted turns: the step kinds a test can queue, and the turn used when none is queued.
import { HttpError } from '../http.mjs';
import { frameOf } from '../socket-faults.mjs';

// One validator per step kind; a step is an object holding exactly one of these keys (plus options).
const STEP_KINDS = {
  say: (v) => typeof v === 'string',
  tool: (v) => typeof v === 'string' && v !== '',
  directory: (v) => isObject(v),
  plan: (v) => typeof v === 'string',
  question: (v) => typeof v === 'string' || isObject(v),
  file: (v) => isObject(v) && typeof v.path === 'string' && v.path !== '',
  error: (v) => typeof v === 'string',
  send: (v) => isObject(v) && typeof v.type === 'string',
  delay_ms: (v) => Number.isFinite(v) && v >= 0,
  drop: (v) => v === true,
  frame: (v) => isObject(v) && (frameOf(v, 'frame'), true),
  parallel: (v) => isObject(v) && typeof v.tool === 'string' && v.tool !== '' && Array.isArray(v.calls) && v.calls.length > 0,
  burst: (v) => isObject(v) && typeof v.type === 'string' && v.type !== ''
    && Number.isInteger(v.count) && v.count > 0 && Number.isInteger(v.size) && v.size > 0,
};

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

export function stepKind(step) {
  return Object.keys(STEP_KINDS).find((k) => k in step);
}

export function validateScript(body) {
  const { steps } = body;
  if (!Array.isArray(steps)) throw new HttpError(400, 'steps must be a list');
  steps.forEach((step, i) => {
    if (!isObject(step)) throw new HttpError(400, `step ${i} must be an object`);
    const kind = stepKind(step);
    if (!kind) throw new HttpError(400, `step ${i} has no known kind (one of ${Object.keys(STEP_KINDS).join(', ')})`);
    if (!STEP_KINDS[kind](step[kind])) throw new HttpError(400, `step ${i}: invalid value for "${kind}"`);
    if (step.meanwhile !== undefined && !(kind === 'tool' && step.permission && STEP_KINDS.burst(step.meanwhile))) {
      throw new HttpError(400, `step ${i}: "meanwhile" is a burst of a tool step that asks permission`);
    }
  });
  if (body.end_status !== undefined && typeof body.end_status !== 'string') throw new HttpError(400, 'end_status must be a text');
  if (body.ignore_interrupt !== undefined && typeof body.ignore_interrupt !== 'boolean') throw new HttpError(400, 'ignore_interrupt must be a boolean');
  return { steps, end_status: body.end_status ?? 'completed', ignore_interrupt: body.ignore_interrupt ?? false };
}

// Without a queued script the agent thinks briefly and echoes the message.
export function defaultScript(text) {
  const words = text.split(/\s+/).filter(Boolean).length;
  return {
    steps: [{
      say: `You said: ${text}`,
      reasoning: 'The user sent a message; I will echo it back.',
      usage: { input: 120 + words * 2, output: 10 + words * 2, cache_read: 0, cache_write: 0 },
    }],
    end_status: 'completed',
  };
}
