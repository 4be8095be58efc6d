// The task log's arrival checks on synthetic event sequences: good sequences raise nothing, each
// broken rule is reported with its name.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createTaskLog } from '../../lib/task-log.mjs';

const T0 = 1_800_000_000_000;
const S = 'phone-session';
const ev = (type, payload = {}, session = S) => ({ type, session_id: session, payload: type.startsWith('device.') ? payload : { task_id: 't1', ...payload } });
const delta = (text, stream = 'stream_A') => ev('message.delta', { stream_id: stream, delta: text });
const completed = (content, stream = 'stream_A') => ev('message.completed', { stream_id: stream, content });
const started = (call, name = 'read_file') => ev('tool.started', { call_id: call, tool_name: name, input_json: `{"n":"${call}"}` });
const finished = (call, succeeded = true) => ev('tool.completed', { call_id: call, succeeded, output_json: '{}' });
const approval = (id, expires = T0 + 600_000) => ev('approval.required', { approval_id: id, tool_name: 'read_file', summary: 's', expires_at: expires });
const question = (id, expires = T0 + 600_000) => ev('question.requested', { request_id: id, prompt_json: '{}', expires_at: expires });
const done = ev('task.completed');
const failed = (code, message) => ev('task.failed', { error_code: code, safe_message: message });
const page = (type) => ev(type, { request_id: 't1', conversation_id: 'remote_x' });
const ANSWER = Symbol('answer');
const answer = (id) => ({ [ANSWER]: id });

// Plays a sequence (events, answers by the phone, and clock moves) -> { issues, task }.
function play(steps) {
  let now = T0;
  const log = createTaskLog({ now: () => now });
  log.start('t1', S);
  for (const step of steps) {
    if (typeof step === 'number') now += step;
    else if (step[ANSWER]) log.answered('t1', step[ANSWER], { how: 'approve' });
    else log.receive(step);
  }
  return { issues: log.issues().map((i) => i.rule), task: log.task('t1'), log };
}

test('good sequences raise no issue and are collected', () => {
  const good = [
    ['streamed text and its message', [delta('Hel'), delta('lo '), delta('there'), completed('Hello there'), done]],
    ['two messages on one stream', [delta('a'), completed('a'), delta('b'), completed('b'), done]],
    ['a completion without deltas', [completed('whole'), done]],
    ['tool pairs, a denied call without a start', [started('call_1'), started('call_2'), finished('call_2'), finished('call_1', false), finished('call_3', false), done]],
    ['prompts one after another once answered', [approval('approval_a'), answer('approval_a'), approval('approval_b'), answer('approval_b'), done]],
    ['a prompt after the earlier one expired', [question('question_a', T0 + 100), 101, question('question_b', T0 + 10_000), done]],
    ['artifacts, then the terminal, then refresh pages and presence', [ev('artifact.created', { artifact_id: 'a1' }), done, page('conversation.snapshot'), page('conversation.list.snapshot'), ev('device.online')]],
    ['each fixed failure', [failed('task_cancelled', 'The task was cancelled.')]],
    ['the bridge failure', [delta('x'), failed('local_runtime_failed', 'The desktop task could not continue.')]],
  ];
  for (const [name, steps] of good) assert.deepEqual(play(steps).issues, [], name);

  const { task, log } = play([delta('Hel'), delta('lo'), completed('Hello'), started('call_1'), finished('call_1'), ev('device.busy'), done, page('conversation.snapshot'), ev('device.online')]);
  assert.equal(task.text, 'Hello');
  assert.equal(task.stream_id, 'stream_A');
  assert.deepEqual(task.messages, ['Hello']);
  assert.deepEqual(task.tools, [{ call_id: 'call_1', tool_name: 'read_file', input_json: '{"n":"call_1"}', started: true, completed: true, succeeded: true, output_json: '{}' }]);
  assert.deepEqual(task.terminal, { type: 'task.completed', task_id: 't1' });
  assert.deepEqual(task.pages, ['conversation.snapshot']);
  assert.deepEqual(log.presence(), ['device.busy', 'device.online']);
});

test('prompts keep their expiries: expired now, or already on arrival', () => {
  const { task } = play([question('question_a', T0 + 100), answer('question_a'), 200, question('question_b', T0 + 150), 1000]);
  assert.deepEqual(task.prompts.map((q) => [q.id, q.expires_at, q.received_at, q.expired, q.expired_on_arrival, q.answers.length]), [
    ['question_a', T0 + 100, T0, true, false, 1],
    ['question_b', T0 + 150, T0 + 200, true, true, 0],
  ]);
});

test('each broken rule is reported', () => {
  const bad = [
    ['stream_changed', [delta('a'), delta('b', 'stream_B')]],
    ['completed_differs', [delta('Hel'), delta('o'), completed('Hello')]],
    ['completed_differs', [delta('Hello'), completed('Hell')]],
    ['tool_started_twice', [started('call_1'), started('call_1')]],
    ['tool_completed_twice', [started('call_1'), finished('call_1'), finished('call_1')]],
    ['tool_started_after_completion', [finished('call_1'), started('call_1')]],
    ['prompt_id_repeated', [approval('approval_a'), answer('approval_a'), approval('approval_a')]],
    ['prompt_while_pending', [approval('approval_a'), approval('approval_b')]],
    ['prompt_while_pending', [question('question_a', T0 + 100), 50, question('question_b')]],
    ['second_terminal', [done, failed('task_cancelled', 'The task was cancelled.')]],
    ['second_terminal', [done, done]],
    ['after_terminal', [done, delta('late')]],
    ['after_terminal', [failed('task_cancelled', 'The task was cancelled.'), ev('artifact.created', { artifact_id: 'a1' })]],
    ['after_terminal', [done, approval('approval_a')]],
    ['unknown_failure', [failed('oops', 'The desktop task failed.')]],
    ['failure_message', [failed('desktop_busy', 'The desktop task failed.')]],
    ['other_session', [ev('message.delta', { stream_id: 'stream_A', delta: 'x' }, 'elsewhere')]],
    ['unknown_task', [ev('task.completed', {}, S), { ...done, payload: { task_id: 'never-started' } }]],
  ];
  for (const [rule, steps] of bad) assert.deepEqual(play(steps).issues, [rule], `${rule}: ${steps.map((s) => s.type ?? s).join(', ')}`);
});

test('a completed message cut to its budget may be shorter than its deltas', () => {
  const long = 'é'.repeat(30000);
  const cut = long.slice(0, 22528 - 8);
  assert.deepEqual(play([delta(long.slice(0, 16384)), delta(long.slice(16384)), completed(cut)]).issues, []);
  assert.deepEqual(play([delta(long.slice(0, 16384)), delta(long.slice(16384)), completed(long.slice(0, 100))]).issues, ['completed_differs']);
});

test('a start after "desktop_busy" is a new attempt; a repeated start of a live task is not', () => {
  const log = createTaskLog({ now: () => T0 });
  log.start('t1', S);
  log.receive(failed('desktop_busy', 'The desktop is already running several remote tasks.'));
  log.start('t1', S);
  log.receive(delta('x'));
  log.receive(done);
  assert.deepEqual(log.issues(), []);
  assert.equal(log.task('t1').attempts, 2);
  log.start('t1', S);
  log.receive(done);
  assert.deepEqual(log.issues().map((i) => i.rule), ['second_terminal']);
});
