// The phone's task driver on its link: starts and cancels tasks, sends device events, answers
// prompts (also twice, late, or for another id) and keeps each task's events in a task log that
// checks them as they arrive.
import { EventEmitter } from 'node:events';
import { setTimeout as delay } from 'node:timers/promises';
import { TERMINAL, createTaskLog } from './task-log.mjs';

export const DEVICE_TYPES = ['device.online', 'device.offline', 'device.busy', 'device.metadata', 'device.revoked'];

// What each answer sends: the event type and its payload beside task_id and the prompt id.
export const ANSWERS = {
  approve: { kind: 'approval', type: 'approval.approved', id: 'approval_id', payload: () => ({ scope: 'once' }) },
  reject: { kind: 'approval', type: 'approval.rejected', id: 'approval_id', payload: () => ({ scope: 'deny' }) },
  question: { kind: 'question', type: 'question.responded', id: 'request_id', payload: (a) => ({ answer: a.answer ?? '' }) },
  plan: { kind: 'plan', type: 'plan.responded', id: 'request_id', payload: (a) => ({ approved: a.approved === true, feedback: a.feedback ?? '' }) },
  folder: { kind: 'directory', type: 'directory.responded', id: 'request_id', payload: (a) => ({ granted: a.granted === true }) },
};

// link: anything with send(type, payload, sessionId) -> { sequence, event } and 'event' emissions
// (connectPhone's link). now: the clock; sleep(ms): how a late answer waits (tests replace both).
// sessionId: the session id of tasks started without one.
// Emits 'issue' (each broken rule), 'terminal' (a task's summary when its terminal event came).
export function createTaskDriver({ link, now = Date.now, sleep = (ms) => delay(ms), sessionId = 'phone' }) {
  const log = createTaskLog({ now });
  const driver = new EventEmitter();
  const waiters = new Set();

  const onEvent = (event) => {
    const issues = log.receive(event);
    for (const issue of issues) driver.emit('issue', issue);
    if (TERMINAL.has(event.type)) driver.emit('terminal', log.task(event.payload.task_id));
    for (const w of [...waiters]) w();
  };
  link.on('event', onEvent);

  const sessionOf = (taskId) => {
    const session = log.sessionOf(taskId);
    if (session === null) throw new Error(`unknown task ${taskId}`);
    return session;
  };

  Object.assign(driver, {
    log,
    start(taskId, content, options = {}) {
      const session = options.sessionId ?? sessionId;
      const sent = link.send('task.create', { task_id: taskId, content }, session);
      log.start(taskId, session);
      return sent;
    },
    cancel(taskId) {
      return link.send('task.cancel', { task_id: taskId }, sessionOf(taskId));
    },
    device(type, payload = {}) {
      if (!DEVICE_TYPES.includes(type)) throw new Error(`not a device event: ${type}`);
      return link.send(type, payload, 'device');
    },

    // how: approve | reject | question | plan | folder. answer: { id?, answer?, approved?,
    // feedback?, granted?, times = 1, late = false }. Without an id the newest prompt of the kind
    // is answered; late waits (through sleep) until that prompt's expiry has passed.
    async answer(how, taskId, answer = {}) {
      const spec = ANSWERS[how];
      if (!spec) throw new Error(`unknown answer ${how}`);
      const session = sessionOf(taskId);
      const prompt = log.lastPrompt(taskId, spec.kind);
      const id = answer.id ?? prompt?.id;
      if (!id) throw new Error(`no ${spec.kind} prompt for task ${taskId}`);
      if (answer.late) {
        const expiry = (answer.id ? log.task(taskId).prompts.find((q) => q.id === answer.id) : prompt)?.expires_at;
        if (expiry === undefined) throw new Error(`no expiry known for ${id}`);
        while (now() <= expiry) await sleep(expiry - now() + 1);
      }
      const payload = { task_id: taskId, [spec.id]: id, ...spec.payload(answer) };
      const sent = [];
      for (let i = 0; i < (answer.times ?? 1); i++) {
        sent.push(link.send(spec.type, payload, session));
        log.answered(taskId, id, { how, ...spec.payload(answer) });
      }
      return sent;
    },

    task: (taskId) => log.task(taskId),
    tasks: () => log.tasks(),
    issues: () => log.issues(),

    // Resolves with the task's summary once check(summary) holds; rejects after timeoutMs.
    waitFor(taskId, check, timeoutMs = 30000) {
      return new Promise((resolve, reject) => {
        const attempt = () => {
          const task = log.task(taskId);
          if (task && check(task)) {
            finish();
            resolve(task);
          }
        };
        const timer = setTimeout(() => {
          finish();
          reject(new Error(`task ${taskId}: timed out; have ${JSON.stringify(log.task(taskId)?.types ?? [])}`));
        }, timeoutMs);
        const finish = () => {
          clearTimeout(timer);
          waiters.delete(attempt);
        };
        waiters.add(attempt);
        attempt();
      });
    },
    waitForTerminal(taskId, timeoutMs) {
      return driver.waitFor(taskId, (t) => t.terminal !== null, timeoutMs);
    },
    waitForPrompt(taskId, kind, timeoutMs) {
      return driver.waitFor(taskId, (t) => t.prompts.some((q) => q.kind === kind && q.answers.length === 0), timeoutMs)
        .then((t) => t.prompts.filter((q) => q.kind === kind).at(-1));
    },
    stop() {
      link.off('event', onEvent);
    },
  });
  return driver;
}
