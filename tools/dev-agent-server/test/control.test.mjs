// The control API: reset, seed, script, recorded requests, faults, events.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openSocket } from './helpers.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.server.close());
beforeEach(() => srv.api('POST', '/__control/reset'));

test('the control API needs the token too', async () => {
  for (const [method, path] of [['POST', '/__control/reset'], ['GET', '/__control/requests'], ['POST', '/__control/faults']]) {
    const res = await srv.api(method, path, undefined, { 'X-Quillomast-Token': '' });
    assert.equal(res.status, 401, path);
  }
});

test('seed merges by key and reset goes back to the fixtures', async () => {
  const res = await srv.api('POST', '/__control/seed', {
    sessions: [{ session_id: 's-old', title: 'replaced', agent: 'chat' }, { session_id: 'fresh', title: 'new one' }],
    history: { fresh: [{ role: 'user', content: 'seeded' }] },
    settings: { onboarded: false },
    connectors: [{ name: 'linear', title: 'Linear', connected: false }],
  });
  assert.deepEqual(res.json, { ok: true });
  const sessions = (await srv.api('GET', '/v1/sessions')).json.sessions;
  assert.equal(sessions.length, 6);
  assert.equal(sessions.find((s) => s.session_id === 's-old').title, 'replaced');
  assert.equal((await srv.api('GET', '/v1/sessions/fresh/messages')).json.messages[0].content, 'seeded');
  const settings = (await srv.api('GET', '/v1/settings')).json;
  assert.equal(settings.onboarded, false);
  assert.equal(settings.nav_layout, 'grouped', 'other settings keep their values');
  assert.equal((await srv.api('GET', '/v1/connectors')).json.connectors.length, 7);

  await srv.api('POST', '/__control/reset');
  assert.equal((await srv.api('GET', '/v1/sessions')).json.sessions.length, 5);
  assert.equal((await srv.api('GET', '/v1/settings')).json.onboarded, true);
});

test('seed and script refuse bodies of the wrong shape', async () => {
  const cases = [
    ['/__control/seed', { nonsense: [] }, /unknown seed key/],
    ['/__control/seed', { sessions: [{ title: 'no id' }] }, /session_id/],
    ['/__control/seed', { history: { s: 'text' } }, /list/],
    ['/__control/seed', { settings: [1] }, /object/],
    ['/__control/script', { steps: 'say hi' }, /steps/],
    ['/__control/script', { steps: [{ shout: 'hi' }] }, /no known kind/],
    ['/__control/script', { steps: [{ say: 42 }] }, /invalid value/],
    ['/__control/script', { steps: [{ delay_ms: -1 }] }, /invalid value/],
    ['/__control/faults', { health_fail: 'two' }, /health_fail/],
    ['/__control/faults', { non_json: '/v1/health' }, /non_json/],
  ];
  for (const [path, body, error] of cases) {
    const res = await srv.api('POST', path, body);
    assert.equal(res.status, 400, `${path} ${JSON.stringify(body)}`);
    assert.match(res.json.error, error);
  }
  assert.deepEqual((await srv.api('GET', '/__control/scripts')).json.scripts, []);
});

test('requests records HTTP requests and socket messages in order, without control calls', async () => {
  await srv.api('POST', '/v1/settings/onboarded', { value: true });
  await srv.api('GET', '/v1/audit?limit=2');
  const s = openSocket(`${srv.wsUrl}/ws/session/rec?workspace=%2Fw&agent=chat`);
  await s.next('ready');
  s.send({ type: 'set_mode', mode: 'auto' });
  s.send({ type: 'user_message', text: 'hello' });
  await s.next('turn_done');
  s.ws.close();
  const { requests } = (await srv.api('GET', '/__control/requests')).json;
  assert.deepEqual(requests.map((r) => [r.kind, r.method, r.path]), [
    ['http', 'POST', '/v1/settings/onboarded'],
    ['http', 'GET', '/v1/audit?limit=2'],
    ['ws', 'OPEN', '/ws/session/rec?workspace=%2Fw&agent=chat'],
    ['ws', 'MESSAGE', '/ws/session/rec?workspace=%2Fw&agent=chat'],
    ['ws', 'MESSAGE', '/ws/session/rec?workspace=%2Fw&agent=chat'],
  ]);
  assert.deepEqual(requests[0].body, { value: true });
  assert.equal(requests[0].headers['content-type'], 'application/json');
  assert.equal(requests[0].headers['x-quillomast-token'], 'a'.repeat(64));
  assert.equal(requests[1].body, null);
  assert.match(requests[2].headers['sec-websocket-protocol'], /^quillomast,\s*a+$/);
  assert.deepEqual(requests.slice(3).map((r) => r.message), [{ type: 'set_mode', mode: 'auto' }, { type: 'user_message', text: 'hello' }]);
  await srv.api('DELETE', '/__control/requests');
  assert.deepEqual((await srv.api('GET', '/__control/requests')).json.requests, []);
});

test('health fails exactly N times with an answer that is not JSON', async () => {
  await srv.api('POST', '/__control/faults', { health_fail: 2 });
  const statuses = [];
  for (let i = 0; i < 3; i++) {
    const res = await srv.api('GET', '/v1/health');
    statuses.push([res.status, res.json === undefined]);
  }
  assert.deepEqual(statuses, [[503, true], [503, true], [200, false]]);
});

test('non_json paths answer HTML until cleared; other paths are untouched', async () => {
  await srv.api('POST', '/__control/faults', { non_json: ['/v1/sessions', '/v1/automations'] });
  const broken = await srv.api('GET', '/v1/sessions');
  assert.equal(broken.json, undefined);
  assert.match(broken.headers.get('content-type'), /text\/html/);
  assert.equal((await srv.api('GET', '/v1/automations?x=1')).json, undefined);
  assert.ok((await srv.api('GET', '/v1/memory')).json.memory);
  await srv.api('POST', '/__control/faults', { non_json: [] });
  assert.ok((await srv.api('GET', '/v1/sessions')).json.sessions);
});

test('drop_sockets cuts open sockets; refuse_sockets refuses new ones until lifted', async () => {
  const events = openSocket(`${srv.wsUrl}/ws/events`);
  const sess = openSocket(`${srv.wsUrl}/ws/session/d1`);
  await Promise.all([events.opened, sess.opened]);
  const res = await srv.api('POST', '/__control/faults', { drop_sockets: true, refuse_sockets: true });
  assert.equal(res.json.dropped, 2);
  assert.deepEqual(await Promise.all([events.closed, sess.closed]), [1006, 1006]);
  await assert.rejects(openSocket(`${srv.wsUrl}/ws/events`).opened, /503/);
  await srv.api('POST', '/__control/faults', { refuse_sockets: false });
  const again = openSocket(`${srv.wsUrl}/ws/events`);
  await again.opened;
  assert.equal((await srv.api('GET', '/__control/faults')).json.refuse_sockets, false);
  again.ws.close();
});

test('a drop step cuts the session socket in the middle of a turn', async () => {
  await srv.api('POST', '/__control/script', { steps: [{ say: 'before' }, { drop: true }, { say: 'after' }] });
  const s = openSocket(`${srv.wsUrl}/ws/session/d2`);
  await s.next('ready');
  s.send({ type: 'user_message', text: 'go' });
  assert.equal(await s.closed, 1006);
  assert.ok(s.messages.some((m) => m.type === 'assistant_message' && m.data.text === 'before'));
  assert.ok(!s.messages.some((m) => m.type === 'turn_done'));
});

test('events are broadcast to every event socket', async () => {
  const a = openSocket(`${srv.wsUrl}/ws/events`);
  const b = openSocket(`${srv.wsUrl}/ws/events`);
  await Promise.all([a.opened, b.opened]);
  const res = await srv.api('POST', '/__control/events', { type: 'automation_run_started', data: { task_title: 'T', session_id: '__run__x', workspace: '', agent: 'fennim' } });
  assert.equal(res.json.delivered, 2);
  for (const s of [a, b]) assert.equal((await s.next('automation_run_started')).data.session_id, '__run__x');
  a.ws.close();
  b.ws.close();
});

test('reset ends a waiting turn and clears queued scripts', async () => {
  await srv.api('POST', '/__control/script', { steps: [{ question: 'hold' }] });
  await srv.api('POST', '/__control/script', { steps: [{ say: 'queued' }] });
  const s = openSocket(`${srv.wsUrl}/ws/session/r1`);
  await s.next('ready');
  s.send({ type: 'user_message', text: 'one' });
  await s.next('question_requested');
  await srv.api('POST', '/__control/reset');
  assert.deepEqual((await srv.api('GET', '/__control/scripts')).json.scripts, []);
  s.send({ type: 'user_message', text: 'two' });
  const turn = await s.until('turn_done');
  assert.equal(turn.find((m) => m.type === 'assistant_message').data.text, 'You said: two');
  s.ws.close();
});

// Polls `read` until `done` holds for its value (the turn runs on the server's own timers).
async function until(read, done, what, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const liveness = async (id) => (await srv.api('GET', '/v1/sessions')).json.sessions.find((s) => s.session_id === id)?.liveness;
const pendingItems = async (id) => (await srv.api('GET', `/v1/inbox?session_id=${id}&state=pending`)).json.items;

test('turn runs a desktop turn with no socket: working while a prompt waits, resolved from the inbox, idle after', async () => {
  await srv.api('POST', '/__control/seed', {
    sessions: [{ session_id: 'desk-1', title: 'Desk', liveness: 'idle' }],
    history: { 'desk-1': [{ role: 'user', content: 'earlier', ts: 1765500000 }] },
  });
  await srv.api('POST', '/__control/script', { session_id: 'desk-1', steps: [{ say: 'Planning' }, { plan: '1. Ship' }, { say: 'Shipped' }] });
  const started = await srv.api('POST', '/__control/turn', { session_id: 'desk-1', text: 'Make a plan' });
  assert.equal(started.status, 200);
  assert.deepEqual(started.json, { ok: true });

  const [plan] = await until(() => pendingItems('desk-1'), (items) => items.length === 1, 'the plan prompt');
  assert.equal(plan.kind, 'plan');
  assert.equal(plan.body, '1. Ship');
  assert.equal(await liveness('desk-1'), 'working');
  const again = await srv.api('POST', '/__control/turn', { session_id: 'desk-1', text: 'Another' });
  assert.equal(again.status, 409);
  assert.deepEqual(again.json, { ok: false, error: 'a turn is running' });

  const resolved = await srv.api('POST', `/v1/inbox/${plan.id}/resolve`, { resolution: JSON.stringify({ approved: true, mode: 'auto' }) });
  assert.deepEqual(resolved.json, { ok: true });
  await until(() => liveness('desk-1'), (l) => l === 'idle', 'the end of the turn');
  const history = (await srv.api('GET', '/v1/sessions/desk-1/messages')).json.messages;
  assert.deepEqual(history.map((m) => [m.role, m.content]), [
    ['user', 'earlier'], ['user', 'Make a plan'], ['assistant', 'Planning'], ['assistant', 'Shipped'],
  ]);
  assert.deepEqual((await srv.api('GET', '/__control/scripts')).json.scripts, [], 'the queued script was the turn\'s');
  // The rejected second turn left nothing behind; a new one may start now.
  assert.equal((await srv.api('POST', '/__control/turn', { session_id: 'desk-1', text: 'Next' })).status, 200);
  await until(() => liveness('desk-1'), (l) => l === 'idle', 'the echo turn');
  const last = (await srv.api('GET', '/v1/sessions/desk-1/messages')).json.messages.at(-1);
  assert.equal(last.content, 'You said: Next');
});

test('a turn started by control reaches the page\'s open socket as a socket message\'s turn would', async () => {
  await srv.api('POST', '/__control/script', { session_id: 'desk-2', steps: [{ question: 'Which one?' }, { say: 'Took it' }] });
  const s = openSocket(`${srv.wsUrl}/ws/session/desk-2`);
  await s.next('ready');
  assert.equal((await srv.api('POST', '/__control/turn', { session_id: 'desk-2', text: 'Pick' })).status, 200);
  assert.equal((await s.next('turn_start')).data.input, 'Pick');
  await s.next('question_requested');
  // The socket's own message is refused while the control's turn runs, as a second one would be.
  s.send({ type: 'user_message', text: 'meanwhile' });
  assert.equal((await s.next('input_rejected')).data.reason, 'a turn is running');
  s.send({ type: 'question_response', answer: 'the first' });
  const rest = await s.until('turn_done');
  assert.equal(rest.find((m) => m.type === 'assistant_message').data.text, 'Took it');
  const [item] = (await srv.api('GET', '/v1/inbox?session_id=desk-2')).json.items;
  assert.equal(item.state, 'resolved');
  assert.equal(item.resolution, 'the first');
  s.ws.close();
});

test('turn refuses a body without a session or a text and starts nothing', async () => {
  const cases = [
    [{ text: 'hi' }, /session_id/],
    [{ session_id: '', text: 'hi' }, /session_id/],
    [{ session_id: 7, text: 'hi' }, /session_id/],
    [{ session_id: 'desk-3' }, /text/],
    [{ session_id: 'desk-3', text: ['hi'] }, /text/],
  ];
  for (const [body, error] of cases) {
    const res = await srv.api('POST', '/__control/turn', body);
    assert.equal(res.status, 400, JSON.stringify(body));
    assert.match(res.json.error, error);
  }
  const sessions = (await srv.api('GET', '/v1/sessions')).json.sessions;
  assert.ok(!sessions.some((s) => s.session_id === 'desk-3'));
  assert.ok(sessions.every((s) => s.liveness !== 'working'));
});
