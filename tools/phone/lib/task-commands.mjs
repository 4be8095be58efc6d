// The task driver's line commands: one JSON object per line whose single key names the command.
//   {"start":{"task_id","content","session_id"?}}            -> {"queued":{sequence,event_id}}
//   {"cancel":{"task_id"}}
//   {"device":{"type":"device.metadata","payload":{..}}}      (the five device kinds)
//   {"approve"|"reject":{"task_id","approval_id"?,"times"?,"late"?}}
//   {"question":{"task_id","answer","request_id"?,"times"?,"late"?}}
//   {"plan":{"task_id","approved","feedback"?,"request_id"?,"times"?,"late"?}}
//   {"folder":{"task_id","granted","request_id"?,"times"?,"late"?}}
//   {"task":{"task_id"}} -> {"task":{summary}};  {"tasks":true};  {"issues":true}
// Without an id an answer goes to the task's newest prompt of its kind; "times" sends it again,
// "late" waits until that prompt has expired.
import { DEVICE_TYPES } from './task-driver.mjs';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v) => typeof v === 'string';
const nonEmpty = (v) => typeof v === 'string' && v !== '';
const bool = (v) => typeof v === 'boolean';

// Field checks per command: [key, check, required].
const ANSWER_OPTIONS = [['times', (v) => Number.isInteger(v) && v >= 1 && v <= 10, false], ['late', bool, false]];
const FIELDS = {
  start: [['task_id', nonEmpty, true], ['content', text, true], ['session_id', nonEmpty, false]],
  cancel: [['task_id', nonEmpty, true]],
  device: [['type', (v) => DEVICE_TYPES.includes(v), true], ['payload', isObject, false]],
  approve: [['task_id', nonEmpty, true], ['approval_id', nonEmpty, false], ...ANSWER_OPTIONS],
  reject: [['task_id', nonEmpty, true], ['approval_id', nonEmpty, false], ...ANSWER_OPTIONS],
  question: [['task_id', nonEmpty, true], ['answer', text, true], ['request_id', nonEmpty, false], ...ANSWER_OPTIONS],
  plan: [['task_id', nonEmpty, true], ['approved', bool, true], ['feedback', text, false], ['request_id', nonEmpty, false], ...ANSWER_OPTIONS],
  folder: [['task_id', nonEmpty, true], ['granted', bool, true], ['request_id', nonEmpty, false], ...ANSWER_OPTIONS],
  task: [['task_id', nonEmpty, true]],
};
const FLAGS = ['tasks', 'issues'];

export const TASK_COMMANDS = [...Object.keys(FIELDS), ...FLAGS];

// A request object -> { command, args }, or null when it is not a task command. Throws a clear
// error for a task command of the wrong shape.
export function parseTaskCommand(request) {
  if (!isObject(request)) throw new Error('a request must be a JSON object');
  const keys = Object.keys(request);
  const command = keys.find((k) => TASK_COMMANDS.includes(k));
  if (command === undefined) return null;
  if (keys.length !== 1) throw new Error(`${command}: one command per line`);
  if (FLAGS.includes(command)) {
    if (request[command] !== true) throw new Error(`${command} must be true`);
    return { command, args: {} };
  }
  const args = request[command];
  if (!isObject(args)) throw new Error(`${command} must be an object`);
  const fields = FIELDS[command];
  for (const key of Object.keys(args)) {
    if (!fields.some(([k]) => k === key)) throw new Error(`${command}: unknown field ${key}`);
  }
  for (const [key, check, required] of fields) {
    if (args[key] === undefined) {
      if (required) throw new Error(`${command}: ${key} is required`);
    } else if (!check(args[key])) {
      throw new Error(`${command}: invalid ${key}`);
    }
  }
  return { command, args };
}

const queued = ({ sequence, event }) => ({ sequence, event_id: event.event_id });

// Runs a parsed command on a task driver -> the answer line.
export async function runTaskCommand(driver, { command, args }) {
  switch (command) {
    case 'start':
      return { queued: queued(driver.start(args.task_id, args.content, { sessionId: args.session_id })) };
    case 'cancel':
      return { queued: queued(driver.cancel(args.task_id)) };
    case 'device':
      return { queued: queued(driver.device(args.type, args.payload ?? {})) };
    case 'task':
      return { task: driver.task(args.task_id) };
    case 'tasks':
      return { tasks: driver.tasks() };
    case 'issues':
      return { issues: driver.issues() };
    default: {
      const sent = await driver.answer(command, args.task_id, {
        id: args.approval_id ?? args.request_id,
        answer: args.answer,
        approved: args.approved,
        feedback: args.feedback,
        granted: args.granted,
        times: args.times,
        late: args.late,
      });
      return { queued: sent.map(queued) };
    }
  }
}
