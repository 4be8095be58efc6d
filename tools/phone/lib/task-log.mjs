// What the phone knows of its tasks, built from the desktop's events as they arrive, with the
// rules each arrival must keep; a broken rule becomes an issue { task_id, rule, detail }:
// - every event of a task comes on the session id of the event that started it;
// - the deltas and completed messages of a task share one stream id; the deltas are joined in
//   arrival order, and a completed message equals the deltas since the previous one;
// - tool calls pair by call id: each starts at most once and completes at most once (a denied
//   call completes without starting);
// - no two prompts of a task share an id, and none comes while an earlier one is neither answered
//   nor expired;
// - exactly one terminal event, no artifact after it, and after it only the refresh pages.
// Presence events (session "device") belong to no task and are kept apart.

export const TERMINAL = new Set(['task.completed', 'task.failed']);
export const PROMPTS = {
  'approval.required': { kind: 'approval', id: 'approval_id' },
  'directory.requested': { kind: 'directory', id: 'request_id' },
  'question.requested': { kind: 'question', id: 'request_id' },
  'plan.proposed': { kind: 'plan', id: 'request_id' },
};
// The fixed failures: a code and the messages it may carry.
export const FAILURES = {
  local_runtime_failed: ['The desktop task failed.', 'The desktop task could not continue.'],
  task_cancelled: ['The task was cancelled.'],
  desktop_busy: ['The desktop is already running several remote tasks.'],
  desktop_restarted: ['The desktop restarted. Please retry the task.'],
  remote_capacity_reached: ['The desktop is already handling the maximum number of remote tasks.'],
  conversation_continue_failed: ['The desktop conversation could not be continued.'],
  conversation_unavailable: ['The desktop conversation is no longer available.'],
  conversation_monitor_timeout: ['The desktop conversation is still running; reopen it to refresh progress.'],
};
// Pages the desktop sends for a task once it ended, under the task id as request id.
const REFRESH = new Set(['conversation.snapshot', 'conversation.list.snapshot']);
const PRESENCE = new Set(['device.online', 'device.offline', 'device.busy', 'device.metadata', 'device.revoked']);
// A completed message may be cut to these budgets; only then may it be shorter than its deltas.
const COMPLETED_CHARS = 49152;
const COMPLETED_ESCAPED_BYTES = 45056;

function taskIdOf(event) {
  if (REFRESH.has(event.type)) return event.payload.request_id;
  return event.payload.task_id;
}

function isCut(content) {
  return [...content].length >= COMPLETED_CHARS || Buffer.byteLength(JSON.stringify(content).slice(1, -1)) >= COMPLETED_ESCAPED_BYTES - 16;
}

function newTask(taskId, sessionId, started) {
  return {
    task_id: taskId,
    session_id: sessionId,
    started,
    attempts: started ? 1 : 0,
    events: [],
    stream_id: null,
    text: '',
    since_completed: '',
    messages: [],
    tools: new Map(),
    prompts: [],
    artifacts: [],
    terminal: null,
    after_terminal: [],
    pages: [],
    issues: [],
  };
}

// now: the clock (Unix ms) that judges whether a prompt has expired.
export function createTaskLog({ now = Date.now } = {}) {
  const tasks = new Map();
  const presence = [];
  const issues = [];

  function report(task, rule, detail) {
    const issue = { task_id: task.task_id, rule, detail };
    task.issues.push(issue);
    issues.push(issue);
    return issue;
  }

  const RULES = {
    'message.delta'(task, p, found) {
      stream(task, p.stream_id, found);
      task.text += p.delta;
      task.since_completed += p.delta;
    },
    'message.completed'(task, p, found) {
      stream(task, p.stream_id, found);
      const joined = task.since_completed;
      if (joined !== '' && joined !== p.content && !(joined.startsWith(p.content) && isCut(p.content))) {
        found.push(report(task, 'completed_differs', `the completed message (${p.content.length} characters) is not the ${joined.length} characters of its deltas`));
      }
      task.messages.push(p.content);
      task.since_completed = '';
    },
    'tool.started'(task, p, found) {
      const call = task.tools.get(p.call_id);
      if (call?.started) found.push(report(task, 'tool_started_twice', p.call_id));
      if (call?.completed) found.push(report(task, 'tool_started_after_completion', p.call_id));
      task.tools.set(p.call_id, { ...(call ?? { call_id: p.call_id, completed: false }), tool_name: p.tool_name, input_json: p.input_json, started: true });
    },
    'tool.completed'(task, p, found) {
      const call = task.tools.get(p.call_id) ?? { call_id: p.call_id, tool_name: null, input_json: null, started: false };
      if (call.completed) found.push(report(task, 'tool_completed_twice', p.call_id));
      task.tools.set(p.call_id, { ...call, completed: true, succeeded: p.succeeded, output_json: p.output_json });
    },
    'artifact.created'(task, p) {
      task.artifacts.push(p);
    },
  };

  function stream(task, streamId, found) {
    if (task.stream_id === null) task.stream_id = streamId;
    else if (task.stream_id !== streamId) found.push(report(task, 'stream_changed', `${streamId} after ${task.stream_id}`));
  }

  function prompt(task, event, found) {
    const { kind, id } = PROMPTS[event.type];
    const promptId = event.payload[id];
    if (task.prompts.some((q) => q.id === promptId)) found.push(report(task, 'prompt_id_repeated', `${kind} ${promptId}`));
    const open = task.prompts.find((q) => q.answers.length === 0 && q.expires_at > now());
    if (open) found.push(report(task, 'prompt_while_pending', `${kind} ${promptId} while ${open.kind} ${open.id} waits until ${open.expires_at}`));
    task.prompts.push({ kind, id: promptId, expires_at: event.payload.expires_at, received_at: now(), payload: event.payload, answers: [] });
  }

  function terminal(task, event, found) {
    if (task.terminal) {
      found.push(report(task, 'second_terminal', `${event.type} after ${task.terminal.type}`));
      return;
    }
    task.terminal = { type: event.type, ...event.payload };
    if (event.type === 'task.failed') {
      const messages = FAILURES[event.payload.error_code];
      if (!messages) found.push(report(task, 'unknown_failure', event.payload.error_code));
      else if (!messages.includes(event.payload.safe_message)) found.push(report(task, 'failure_message', `${event.payload.error_code}: ${event.payload.safe_message}`));
    }
  }

  return {
    // The phone started (or started again) a task. A start after "desktop_busy" is a new attempt:
    // that refusal wrote nothing on the desktop.
    start(taskId, sessionId) {
      const task = tasks.get(taskId);
      if (!task || !task.started) {
        tasks.set(taskId, { ...newTask(taskId, sessionId, true), ...(task ? { events: task.events, issues: task.issues } : {}) });
        return;
      }
      if (task.terminal?.error_code === 'desktop_busy') {
        tasks.set(taskId, { ...newTask(taskId, sessionId, true), attempts: task.attempts + 1, issues: task.issues });
      }
    },

    // The phone answered the prompt `id` of a task (the answer need not match anything).
    answered(taskId, id, answer) {
      const q = tasks.get(taskId)?.prompts.find((p) => p.id === id);
      if (q) q.answers.push({ at: now(), ...answer });
    },

    // One event from the desktop -> the issues it raised.
    receive(event) {
      if (PRESENCE.has(event.type)) {
        presence.push(event);
        return [];
      }
      const taskId = taskIdOf(event);
      if (taskId === undefined) return [];
      let task = tasks.get(taskId);
      const found = [];
      if (!task) {
        task = newTask(taskId, event.session_id, false);
        tasks.set(taskId, task);
        if (!REFRESH.has(event.type)) found.push(report(task, 'unknown_task', `${event.type} for a task this phone did not start`));
      }
      if (REFRESH.has(event.type)) {
        task.pages.push(event);
        if (event.session_id !== task.session_id && task.started) found.push(report(task, 'other_session', `${event.type} on ${event.session_id}`));
        return found;
      }
      task.events.push(event);
      if (event.session_id !== task.session_id) found.push(report(task, 'other_session', `${event.type} on ${event.session_id}`));
      if (task.terminal && !TERMINAL.has(event.type)) {
        task.after_terminal.push(event.type);
        found.push(report(task, 'after_terminal', `${event.type} after ${task.terminal.type}`));
      }
      if (TERMINAL.has(event.type)) terminal(task, event, found);
      else if (PROMPTS[event.type]) prompt(task, event, found);
      else RULES[event.type]?.(task, event.payload, found);
      return found;
    },

    task(taskId) {
      const task = tasks.get(taskId);
      return task ? summary(task, now()) : null;
    },
    tasks: () => [...tasks.values()].map((t) => summary(t, now())),
    presence: () => presence.map((e) => e.type),
    issues: () => [...issues],
    // The newest prompt of a kind in a task, or null.
    lastPrompt(taskId, kind) {
      return tasks.get(taskId)?.prompts.filter((q) => q.kind === kind).at(-1) ?? null;
    },
    sessionOf: (taskId) => tasks.get(taskId)?.session_id ?? null,
  };
}

function summary(task, at) {
  return {
    task_id: task.task_id,
    session_id: task.session_id,
    started: task.started,
    attempts: task.attempts,
    stream_id: task.stream_id,
    text: task.text,
    messages: [...task.messages],
    tools: [...task.tools.values()].map((c) => ({ ...c })),
    prompts: task.prompts.map(({ payload, ...q }) => ({
      ...q, expired: q.expires_at <= at, expired_on_arrival: q.expires_at <= q.received_at, answers: [...q.answers],
    })),
    artifacts: [...task.artifacts],
    terminal: task.terminal,
    pages: task.pages.map((e) => e.type),
    after_terminal: [...task.after_terminal],
    types: task.events.map((e) => e.type),
    issues: [...task.issues],
  };
}
