// The task driver over the development relay, with a desktop the test plays: a task's events are
// collected and checked as they arrive, answers reach the desktop, and the command line drives it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { CA_PATH, startDevRelay } from '../../../dev-relay/src/relay.mjs';
import { connectPhone } from '../../lib/connection.mjs';
import { identity } from '../../lib/peer.mjs';
import { createTaskDriver } from '../../lib/task-driver.mjs';
import { connectDesktop } from '../support/desktop-side.mjs';
import { connectCli } from '../support/phone-cli.mjs';

const CA = readFileSync(CA_PATH);
const TIMING = { heartbeatMs: 200, reconnectMs: 10 };
let relay;
before(async () => (relay = await startDevRelay({ host: '127.0.0.1', port: 0 })));
after(() => relay.close());

function control(method, path, body) {
  return new Promise((resolve, reject) => {
    const req = request(new URL(`/__control/${path}`, relay.origin), { method, ca: CA, headers: { 'content-type': 'application/json' } }, (res) => {
      let text = '';
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => resolve(JSON.parse(text)));
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

async function eventually(check, what, ms = 30000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await sleep(10);
  }
}

async function route() {
  const phone = identity();
  const desktop = identity();
  const made = await control('POST', 'routes', { desktop_public_key: desktop.identityText, mobile_public_key: phone.identityText });
  const desktopLink = connectDesktop({ ...TIMING, origin: relay.origin, ca: CA, routeId: made.route_id, token: made.desktop.token, desktop, phone });
  const atDesktop = [];
  desktopLink.on('event', (e) => atDesktop.push(e));
  return { phone, desktop, made, desktopLink, atDesktop };
}

// The desktop's side of one small task: busy, two deltas, a tool pair, an approval prompt.
function playTaskStart(desktopLink, taskId, session) {
  desktopLink.send('device.busy', {});
  desktopLink.send('message.delta', { task_id: taskId, stream_id: 'stream_x', delta: 'Hello ' }, session);
  desktopLink.send('message.delta', { task_id: taskId, stream_id: 'stream_x', delta: 'phone' }, session);
  desktopLink.send('message.completed', { task_id: taskId, stream_id: 'stream_x', content: 'Hello phone' }, session);
  desktopLink.send('tool.started', { task_id: taskId, call_id: 'call_1', tool_name: 'read_file', input_json: '{"path":"a"}' }, session);
  desktopLink.send('tool.completed', { task_id: taskId, call_id: 'call_1', succeeded: true, output_json: '{"status":"ok"}' }, session);
  desktopLink.send('approval.required', { task_id: taskId, approval_id: 'approval_1', tool_name: 'write_file', summary: 'write a', expires_at: Date.now() + 600_000 }, session);
}

function playTaskEnd(desktopLink, taskId, session) {
  desktopLink.send('task.completed', { task_id: taskId }, session);
  desktopLink.send('conversation.list.snapshot', { request_id: taskId, revision: 1, conversations_json: '[]', has_more: false, older_cursor: '', requested_cursor: '' }, session);
  desktopLink.send('device.online', {});
}

test('a task through the relay: collected, checked, answered', async () => {
  const { phone, desktop, made, desktopLink, atDesktop } = await route();
  const link = connectPhone({
    ...TIMING, origin: relay.origin, ca: CA, routeId: made.route_id, capability: { token: made.mobile.token }, phone,
    desktop: { identityText: desktop.identityText, exchangeText: desktop.exchangeText, keyId: desktop.keyId },
  });
  const driver = createTaskDriver({ link, sessionId: 'phone_s1' });
  driver.start('task_1', 'write a file');
  await eventually(() => atDesktop.length === 1, 'task.create at the desktop');
  assert.deepEqual([atDesktop[0].type, atDesktop[0].session_id, atDesktop[0].payload.content], ['task.create', 'phone_s1', 'write a file']);

  playTaskStart(desktopLink, 'task_1', 'phone_s1');
  const prompt = await driver.waitForPrompt('task_1', 'approval', 20000);
  assert.equal(prompt.id, 'approval_1');
  await driver.answer('approve', 'task_1', { times: 2 });
  await eventually(() => atDesktop.length === 3, 'both approvals at the desktop');
  assert.deepEqual(atDesktop.slice(1).map((e) => [e.type, e.payload.approval_id, e.payload.scope, e.session_id]), [
    ['approval.approved', 'approval_1', 'once', 'phone_s1'],
    ['approval.approved', 'approval_1', 'once', 'phone_s1'],
  ]);

  playTaskEnd(desktopLink, 'task_1', 'phone_s1');
  const task = await driver.waitFor('task_1', (t) => t.pages.length === 1, 20000);
  assert.equal(task.text, 'Hello phone');
  assert.deepEqual(task.tools.map((c) => [c.call_id, c.input_json, c.succeeded]), [['call_1', '{"path":"a"}', true]]);
  assert.deepEqual(task.terminal, { type: 'task.completed', task_id: 'task_1' });
  assert.deepEqual(driver.issues(), []);
  await eventually(() => driver.log.presence().length === 2, 'presence');
  assert.deepEqual(driver.log.presence(), ['device.busy', 'device.online']);
  await Promise.all([link.close(), desktopLink.close()]);
});

test('the command line drives tasks and prints issues and terminal summaries', async (t) => {
  const { phone, desktop, made, desktopLink, atDesktop } = await route();
  const { child, lines, exited } = connectCli(t, { origin: relay.origin, routeId: made.route_id, token: made.mobile.token, phone, desktop });
  const write = (request) => child.stdin.write(`${JSON.stringify(request)}\n`);
  await eventually(() => lines.some((l) => l.connected), 'connected');
  write({ start: { task_id: 'T1', content: 'from the shell', session_id: 's1' } });
  write({ device: { type: 'device.metadata', payload: { device_name: 'Pixel', platform: 'android', app_version: '2.1.0' } } });
  write({ approve: { task_id: 'T1' } });
  await eventually(() => atDesktop.length === 2, 'the events at the desktop');
  assert.deepEqual(atDesktop.map((e) => [e.type, e.session_id]), [['task.create', 's1'], ['device.metadata', 'device']]);
  playTaskStart(desktopLink, 'T1', 's1');
  await eventually(() => lines.filter((l) => l.event).length === 7, () => `the desktop events printed: ${JSON.stringify(lines)}`);
  write({ reject: { task_id: 'T1', approval_id: 'approval_other' } });
  await eventually(() => atDesktop.length === 3, 'the rejection at the desktop');
  assert.deepEqual([atDesktop[2].type, atDesktop[2].payload.approval_id, atDesktop[2].payload.scope], ['approval.rejected', 'approval_other', 'deny']);
  desktopLink.send('task.failed', { task_id: 'T1', error_code: 'task_cancelled', safe_message: 'The task was cancelled.' }, 's1');
  desktopLink.send('message.delta', { task_id: 'T1', stream_id: 'stream_x', delta: 'after the end' }, 's1');
  await eventually(() => lines.some((l) => l.issue), 'the issue printed');
  write({ task: { task_id: 'T1' } });
  write({ cancel: { task_id: 'T1', now: true } });
  child.stdin.end();
  assert.equal(await exited, 0);
  const errors = lines.filter((l) => l.error).map((l) => l.error);
  assert.deepEqual(errors, ['no approval prompt for task T1', 'cancel: unknown field now']);
  assert.deepEqual(lines.find((l) => l.issue).issue, { task_id: 'T1', rule: 'after_terminal', detail: 'message.delta after task.failed' });
  assert.equal(lines.find((l) => l.terminal).terminal.terminal.error_code, 'task_cancelled');
  const summary = lines.find((l) => l.task).task;
  assert.equal(summary.text, 'Hello phone' + 'after the end');
  assert.deepEqual(summary.after_terminal, ['message.delta']);
  await desktopLink.close();
});
