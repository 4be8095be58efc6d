// The task driver on a link the test plays: what each command sends, answers twice, late and for
// another id, and the checks of what arrives.
import assert from 'node:assert/strict';
import { EventEmitter } from 'node:events';
import { test } from 'node:test';
import { createTaskDriver } from '../../lib/task-driver.mjs';
import { parseTaskCommand, runTaskCommand } from '../../lib/task-commands.mjs';

const T0 = 1_800_000_000_000;

function fakeLink() {
  const link = new EventEmitter();
  link.sent = [];
  link.send = (type, payload, sessionId) => {
    link.sent.push({ type, payload, session_id: sessionId });
    return { sequence: link.sent.length, event: { event_id: `e${link.sent.length}` } };
  };
  link.deliver = (type, payload, sessionId = 'p1') => link.emit('event', { type, payload, session_id: sessionId });
  return link;
}

function setup() {
  const clock = { now: T0, slept: [] };
  const link = fakeLink();
  const driver = createTaskDriver({
    link,
    now: () => clock.now,
    sleep: async (ms) => { clock.slept.push(ms); clock.now += ms; },
    sessionId: 'p1',
  });
  const issues = [];
  driver.on('issue', (i) => issues.push(i.rule));
  return { clock, link, driver, issues };
}

test('start, cancel and device events go out on the right session ids', () => {
  const { link, driver } = setup();
  driver.start('t1', 'hello');
  driver.start('t2', 'other', { sessionId: 's9' });
  driver.cancel('t2');
  driver.device('device.metadata', { device_name: 'Pixel', platform: 'android', app_version: '1.0' });
  assert.throws(() => driver.device('task.create', {}), /not a device event/);
  assert.throws(() => driver.cancel('nope'), /unknown task nope/);
  assert.deepEqual(link.sent, [
    { type: 'task.create', payload: { task_id: 't1', content: 'hello' }, session_id: 'p1' },
    { type: 'task.create', payload: { task_id: 't2', content: 'other' }, session_id: 's9' },
    { type: 'task.cancel', payload: { task_id: 't2' }, session_id: 's9' },
    { type: 'device.metadata', payload: { device_name: 'Pixel', platform: 'android', app_version: '1.0' }, session_id: 'device' },
  ]);
});

test('answers of each kind go to the newest prompt, or to another id, once or twice', async () => {
  const { link, driver } = setup();
  driver.start('t1', 'go');
  const prompts = [
    ['approval.required', { approval_id: 'approval_1', tool_name: 'x', summary: 's' }],
    ['question.requested', { request_id: 'question_1', prompt_json: '{}' }],
    ['plan.proposed', { request_id: 'plan_1', plan: 'p' }],
    ['directory.requested', { request_id: 'directory_1', reason: '', path: '/d', writable: true }],
  ];
  const cases = [
    ['approve', {}, 'approval.approved', { approval_id: 'approval_1', scope: 'once' }],
    ['reject', { times: 2 }, 'approval.rejected', { approval_id: 'approval_1', scope: 'deny' }],
    ['approve', { id: 'approval_other' }, 'approval.approved', { approval_id: 'approval_other', scope: 'once' }],
    ['question', { answer: 'blue' }, 'question.responded', { request_id: 'question_1', answer: 'blue' }],
    ['plan', { approved: false, feedback: 'shorter' }, 'plan.responded', { request_id: 'plan_1', approved: false, feedback: 'shorter' }],
    ['folder', { granted: true }, 'directory.responded', { request_id: 'directory_1', granted: true }],
    ['folder', {}, 'directory.responded', { request_id: 'directory_1', granted: false }],
  ];
  await assert.rejects(driver.answer('approve', 't1'), /no approval prompt for task t1/);
  for (const [type, payload] of prompts) link.deliver(type, { task_id: 't1', ...payload, expires_at: T0 + 1000 });
  for (const [how, answer, type, payload] of cases) {
    link.sent.length = 0;
    await driver.answer(how, 't1', answer);
    const expected = { type, payload: { task_id: 't1', ...payload }, session_id: 'p1' };
    assert.deepEqual(link.sent, Array(answer.times ?? 1).fill(expected), how);
  }
  const approval = driver.task('t1').prompts.find((q) => q.id === 'approval_1');
  assert.deepEqual(approval.answers.map((a) => a.how), ['approve', 'reject', 'reject'], 'answers are noted on their prompt');
});

test('a late answer waits through the given sleep until its prompt has expired', async () => {
  const { clock, link, driver } = setup();
  driver.start('t1', 'go');
  link.deliver('question.requested', { task_id: 't1', request_id: 'question_1', prompt_json: '{}', expires_at: T0 + 5000 });
  clock.now += 1000;
  await driver.answer('question', 't1', { answer: 'late', late: true });
  assert.ok(clock.now > T0 + 5000);
  assert.deepEqual(clock.slept, [4001]);
  assert.equal(link.sent.at(-1).type, 'question.responded');
  assert.equal(driver.task('t1').prompts[0].expired, true);
});

test('arrivals are checked as they come; waitFor and the terminal event resolve', async () => {
  const { link, driver, issues } = setup();
  driver.start('t1', 'go');
  const terminals = [];
  driver.on('terminal', (t) => terminals.push(t.terminal.type));
  const ended = driver.waitForTerminal('t1', 2000);
  link.deliver('message.delta', { task_id: 't1', stream_id: 'st', delta: 'Hi' });
  link.deliver('device.busy', {}, 'device');
  link.deliver('approval.required', { task_id: 't1', approval_id: 'a1', tool_name: 'x', summary: 's', expires_at: T0 + 1000 });
  link.deliver('approval.required', { task_id: 't1', approval_id: 'a2', tool_name: 'x', summary: 's', expires_at: T0 + 1000 });
  link.deliver('task.completed', { task_id: 't1' });
  link.deliver('message.delta', { task_id: 't1', stream_id: 'st', delta: 'late' });
  const summary = await ended;
  assert.equal(summary.text, 'Hi');
  assert.deepEqual(terminals, ['task.completed']);
  assert.deepEqual(issues, ['prompt_while_pending', 'after_terminal']);
  await assert.rejects(driver.waitFor('t1', (t) => t.messages.length > 0, 20), /timed out/);
});

test('line commands parse strictly and run on the driver', async () => {
  const good = [
    [{ start: { task_id: 't1', content: 'hi' } }, 'start'],
    [{ start: { task_id: 't1', content: '', session_id: 's' } }, 'start'],
    [{ cancel: { task_id: 't1' } }, 'cancel'],
    [{ device: { type: 'device.online' } }, 'device'],
    [{ approve: { task_id: 't1', approval_id: 'a', times: 2, late: true } }, 'approve'],
    [{ reject: { task_id: 't1' } }, 'reject'],
    [{ question: { task_id: 't1', answer: '' } }, 'question'],
    [{ plan: { task_id: 't1', approved: true } }, 'plan'],
    [{ folder: { task_id: 't1', granted: false, request_id: 'r' } }, 'folder'],
    [{ task: { task_id: 't1' } }, 'task'],
    [{ tasks: true }, 'tasks'],
    [{ issues: true }, 'issues'],
  ];
  for (const [request, command] of good) assert.equal(parseTaskCommand(request).command, command, JSON.stringify(request));
  assert.equal(parseTaskCommand({ send: { type: 'x' } }), null, 'other requests are left to the link');
  const bad = [
    [[1], /JSON object/],
    [{ start: { task_id: 't1' } }, /start: content is required/],
    [{ start: { task_id: '', content: 'x' } }, /start: invalid task_id/],
    [{ start: 'hi' }, /start must be an object/],
    [{ cancel: { task_id: 't1', now: true } }, /cancel: unknown field now/],
    [{ device: { type: 'task.create' } }, /device: invalid type/],
    [{ approve: { task_id: 't1', times: 0 } }, /approve: invalid times/],
    [{ plan: { task_id: 't1', approved: 'yes' } }, /plan: invalid approved/],
    [{ folder: { task_id: 't1' } }, /folder: granted is required/],
    [{ question: { task_id: 't1', answer: 'a', late: 1 } }, /question: invalid late/],
    [{ tasks: 1 }, /tasks must be true/],
    [{ cancel: { task_id: 't1' }, close: true }, /one command per line/],
  ];
  for (const [request, error] of bad) assert.throws(() => parseTaskCommand(request), error, JSON.stringify(request));

  const { link, driver } = setup();
  assert.deepEqual(await runTaskCommand(driver, parseTaskCommand({ start: { task_id: 't1', content: 'hi' } })), { queued: { sequence: 1, event_id: 'e1' } });
  link.deliver('plan.proposed', { task_id: 't1', request_id: 'plan_1', plan: 'p', expires_at: T0 + 10 });
  const twice = await runTaskCommand(driver, parseTaskCommand({ plan: { task_id: 't1', approved: true, times: 2 } }));
  assert.deepEqual(twice.queued.map((q) => q.sequence), [2, 3]);
  assert.deepEqual(link.sent[1].payload, { task_id: 't1', request_id: 'plan_1', approved: true, feedback: '' });
  const { task } = await runTaskCommand(driver, parseTaskCommand({ task: { task_id: 't1' } }));
  assert.equal(task.prompts[0].answers.length, 2);
});
