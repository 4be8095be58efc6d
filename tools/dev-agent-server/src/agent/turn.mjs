// One agent turn: turn_start, the scripted steps, turn_end and turn_done, recorded in history.
import { nowSeconds } from '../state.mjs';
import { stepKind } from './script.mjs';
import { writeArtifact } from './artifacts.mjs';
import { frameOf } from '../socket-faults.mjs';

let callCounter = 0;

// Unix time in milliseconds with microseconds, so a latency of one millisecond can be measured.
const preciseNowMs = () => Math.round((performance.timeOrigin + performance.now()) * 1000) / 1000;

function pieces(text) {
  return text.match(/\S+\s*|\s+/g) ?? [];
}

async function stream(env, type, text) {
  for (const piece of pieces(text)) {
    env.emit(type, { text: piece });
    await env.pause(env.ctx.config.streamDelayMs);
  }
}

function usageRecord(env, usage) {
  if (!usage) return undefined;
  return { model: env.runtime.model ?? env.ctx.state.settings.model, input: 0, output: 0, cache_read: 0, cache_write: 0, ...usage };
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A proposed call, entered in the history as the assistant's tool call.
function propose(env, name, args) {
  const callId = `call_${++callCounter}`;
  env.emit('tool_proposed', { name, arguments: args });
  env.history.push({
    role: 'assistant',
    content: '',
    tool_calls: [{ id: callId, type: 'function', function: { name, arguments: JSON.stringify(args) } }],
    ts: nowSeconds(),
  });
  return { callId, name, args };
}

// n messages of one type and size with no pause, each marked with its index and send time.
function emitBurst(env, { type, count, size }) {
  for (let i = 0; i < count; i++) {
    const mark = `burst ${i} ${preciseNowMs()} `;
    if (type === 'tool') {
      const args = { burst: i, sent_at_ms: preciseNowMs(), pad: '' };
      args.pad = 'x'.repeat(Math.max(0, size - JSON.stringify(args).length));
      env.emit('tool_proposed', { name: 'burst_tool', arguments: args });
      env.emit('tool_started', { name: 'burst_tool', arguments: args });
      env.emit('tool_finished', { name: 'burst_tool', status: 'ok', result_preview: 'done', reason: '', display: { hidden_by_filters: 0 }, standing_rule: '' });
    } else {
      env.emit(type, { text: (mark + 'x'.repeat(size)).slice(0, size) });
    }
  }
}

// Sends permission_required and waits for the answer; true unless denied. `meanwhile`: a burst
// the agent streams after the prompt, before the answer comes.
async function askPermission(env, { name, args }, permission, meanwhile) {
  const ask = typeof permission === 'object' ? permission : {};
  const request = {
    name,
    arguments: args,
    reason: ask.reason ?? 'requires approval',
    category: ask.category ?? 'tool',
    standing_target: ask.standing_target ?? '',
  };
  env.emit('permission_required', request);
  if (meanwhile) emitBurst(env, meanwhile);
  const answer = await env.prompts.ask(env.sessionId, 'approval', {
    title: `Allow ${name}?`,
    body: request.reason,
    data: { tool: name, arguments: args, task_id: '', task_title: '', standing_target: request.standing_target },
  }, env.signal);
  return answer.decision !== 'deny';
}

function deny(env, { callId, name }) {
  const reason = 'Denied by the user.';
  env.emit('tool_finished', { name, status: 'denied', result_preview: '', reason });
  env.history.push({ role: 'tool', tool_call_id: callId, content: reason });
}

async function runTool(env, { callId, name, args }, step) {
  env.emit('tool_started', { name, arguments: args });
  await env.pause(env.ctx.config.streamDelayMs);
  if (name === 'write_file' && typeof args.path === 'string' && typeof args.content === 'string') {
    writeArtifact(env.ctx, env.sessionId, { path: args.path, content: args.content });
  }
  const status = step.status ?? 'ok';
  const preview = step.result ?? (status === 'ok' ? 'done' : '');
  const hidden = Number.isInteger(step.hidden_by_filters) ? step.hidden_by_filters : 0;
  env.emit('tool_finished', {
    name,
    status,
    result_preview: preview,
    reason: status === 'ok' ? '' : (step.reason ?? status),
    display: { hidden_by_filters: hidden },
    standing_rule: step.standing_rule ?? '',
  });
  env.history.push({ role: 'tool', tool_call_id: callId, content: preview, ...(hidden ? { _display: { hidden_by_filters: hidden } } : {}) });
}

// Stops the turn after an error step; turn_done still goes out.
class TurnError extends Error {}

const STEPS = {
  async say(env, step) {
    const reasoning = typeof step.reasoning === 'string' ? step.reasoning : '';
    if (reasoning) await stream(env, 'reasoning_delta', reasoning);
    await stream(env, 'assistant_delta', step.say);
    const usage = usageRecord(env, step.usage);
    env.emit('assistant_message', { text: step.say, reasoning, ...(usage ? { usage } : {}) });
    env.history.push({ role: 'assistant', content: step.say, ...(reasoning ? { reasoning } : {}), ...(usage ? { usage } : {}), ts: nowSeconds() });
  },

  async tool(env, step) {
    const call = propose(env, step.tool, step.arguments ?? {});
    const allowed = step.permission ? await askPermission(env, call, step.permission, step.meanwhile) : true;
    if (allowed) await runTool(env, call, step);
    else deny(env, call);
  },

  // Several calls of one tool proposed together, then a permission prompt for each in turn (each
  // waiting for its answer), then the allowed calls run in order.
  async parallel(env, step) {
    const { tool, calls, permission } = step.parallel;
    const proposed = calls.map((args) => propose(env, tool, isObject(args) ? args : {}));
    const allowed = [];
    for (const call of proposed) allowed.push(permission ? await askPermission(env, call, permission) : true);
    for (const [i, call] of proposed.entries()) {
      if (allowed[i]) await runTool(env, call, step.parallel);
      else deny(env, call);
    }
  },

  // n messages of one type and size with no pause, each marked with its index and send time.
  async burst(env, step) {
    emitBurst(env, step.burst);
  },

  async frame(env, step) {
    env.emitFrame(frameOf(step.frame, 'frame'));
  },

  async directory(env, step) {
    const request = { reason: step.directory.reason ?? '', path: step.directory.path ?? '', writable: !!step.directory.writable };
    env.emit('directory_requested', request);
    const answer = await env.prompts.ask(env.sessionId, 'directory', {
      title: 'Folder access requested',
      body: request.reason,
      data: { path: request.path, writable: request.writable },
    }, env.signal);
    if (answer.granted && typeof answer.path === 'string' && answer.path !== '') {
      const roots = (env.session.roots ??= []);
      if (!roots.some((r) => r.path === answer.path)) roots.push({ path: answer.path, writable: !!answer.writable });
    }
  },

  async plan(env, step) {
    env.emit('plan_proposed', { plan: step.plan });
    const answer = await env.prompts.ask(env.sessionId, 'plan', { title: 'Plan proposed', body: step.plan }, env.signal);
    if (answer.approved && typeof answer.mode === 'string') env.runtime.mode = answer.mode;
  },

  async question(env, step) {
    const q = typeof step.question === 'string' ? { question: step.question } : step.question;
    const request = {
      question: q.question ?? '',
      options: q.options ?? [],
      allow_text: q.allow_text !== false,
      multi: !!q.multi,
      header: q.header ?? '',
      questions: q.questions ?? [],
    };
    env.emit('question_requested', request);
    await env.prompts.ask(env.sessionId, 'question', { title: request.question, ...request }, env.signal);
  },

  async file(env, step) {
    writeArtifact(env.ctx, env.sessionId, step.file);
  },

  async error(env, step) {
    env.emit('error', { error: step.error });
    env.history.push({ role: 'notice', kind: 'error', text: step.error, ts: nowSeconds() });
    throw new TurnError(step.error);
  },

  async send(env, step) {
    env.emit(step.send.type, step.send.data ?? {});
  },

  async delay_ms(env, step) {
    await env.pause(step.delay_ms);
  },

  async drop(env) {
    env.dropSockets();
  },
};

export async function runTurn(env, input, script) {
  if (!input.retry) {
    const content = input.attachments.length
      ? [{ type: 'text', text: input.text }, ...input.attachments.filter((a) => a.kind === 'image' && a.data_url)
        .map((a) => ({ type: 'image_url', image_url: { url: a.data_url } }))]
      : input.text;
    env.history.push({ role: 'user', content, ts: nowSeconds() });
  }
  env.emit('turn_start', { input: input.text, display: input.skill ? `/${input.skill}${input.text ? ` ${input.text}` : ''}` : '' });
  try {
    for (const step of script.steps) {
      env.signal.throwIfAborted();
      await STEPS[stepKind(step)](env, step);
    }
  } catch (err) {
    if (!(err instanceof TurnError)) throw err;
  }
  env.emit('turn_end', { status: script.end_status });
  env.emit('turn_done', {});
}
