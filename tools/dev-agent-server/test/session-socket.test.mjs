// The session socket with the scripted agent, and the event socket.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openSocket, TOKEN } from './helpers.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.server.close());
beforeEach(() => srv.api('POST', '/__control/reset'));

async function session(id, query = '?workspace=&agent=fennim') {
  const s = openSocket(`${srv.wsUrl}/ws/session/${id}${query}`);
  await s.opened;
  await s.next('ready');
  return s;
}

const types = (messages) => messages.map((m) => m.type);

test('sockets need "quillomast" and the token as the second subprotocol', async () => {
  const cases = [
    [['quillomast', TOKEN], true],
    [[], false],
    [['quillomast'], false],
    [['quillomast', 'wrong'], false],
    [[TOKEN, 'quillomast'], false],
  ];
  for (const path of ['/ws/events', '/ws/session/s-welcome']) {
    for (const [protocols, accepted] of cases) {
      const s = openSocket(srv.wsUrl + path, protocols);
      if (accepted) {
        await s.opened;
        assert.equal(s.ws.protocol, 'quillomast');
        s.ws.close();
      } else {
        await assert.rejects(s.opened, /401/, `${path} ${protocols}`);
      }
    }
  }
  const unknown = openSocket(`${srv.wsUrl}/ws/elsewhere`);
  await assert.rejects(unknown.opened, /404/);
});

test('ready comes first and names model, mode, workspace and the trust request', async () => {
  const s = openSocket(`${srv.wsUrl}/ws/session/new-code?workspace=${encodeURIComponent('/home/dev/src/atlas')}&agent=code`);
  const ready = await s.next();
  assert.equal(ready.type, 'ready');
  assert.equal(ready.data.model, 'openai:gpt-5.6-sol');
  assert.equal(ready.data.mode, 'interactive');
  assert.equal(ready.data.workspace, '/home/dev/src/atlas');
  assert.deepEqual(ready.data.command_trust, { required: true, workspace: '/home/dev/src/atlas', requested_commands: ['npm install', 'npm test'] });
  s.ws.close();
  await srv.api('POST', '/v1/workspaces/trust', { path: '/home/dev/src/atlas', trusted: true });
  const again = openSocket(`${srv.wsUrl}/ws/session/new-code?workspace=${encodeURIComponent('/home/dev/src/atlas')}&agent=code`);
  assert.equal((await again.next('ready')).data.command_trust.required, false);
  again.ws.close();
});

test('a scripted turn streams, asks, waits for each answer and is stored as history', async () => {
  await srv.api('POST', '/__control/script', {
    steps: [
      { say: 'Let me look.', reasoning: 'Plan first.', usage: { input: 100, output: 20 } },
      { plan: '1. read\n2. write' },
      { tool: 'write_file', arguments: { path: 'out/notes.md', content: '# Notes' }, permission: { reason: 'writes a file' } },
      { directory: { reason: 'need the data', path: '/data', writable: true } },
      { question: { question: 'Which format?', options: ['md', 'pdf'], allow_text: false } },
      { say: 'Done.' },
    ],
  });
  const s = await session('t1');
  s.send({ type: 'user_message', text: 'write notes', model: 'anthropic:claude-opus-5' });
  const first = await s.until('plan_proposed');
  assert.deepEqual(types(first), ['turn_start', 'reasoning_delta', 'reasoning_delta', 'assistant_delta', 'assistant_delta', 'assistant_delta', 'assistant_message', 'plan_proposed']);
  assert.deepEqual(first[0].data, { input: 'write notes', display: '' });
  assert.equal(first.filter((m) => m.type === 'assistant_delta').map((m) => m.data.text).join(''), 'Let me look.');
  assert.deepEqual(first[6].data, { text: 'Let me look.', reasoning: 'Plan first.', usage: { model: 'anthropic:claude-opus-5', input: 100, output: 20, cache_read: 0, cache_write: 0 } });

  // Nothing moves until the plan is answered.
  await new Promise((r) => setTimeout(r, 30));
  assert.equal(s.messages.at(-1).type, 'plan_proposed');
  s.send({ type: 'plan_response', approved: true, mode: 'auto' });
  const second = await s.until('permission_required');
  assert.deepEqual(types(second), ['tool_proposed', 'permission_required']);
  assert.deepEqual(second[1].data, { name: 'write_file', arguments: { path: 'out/notes.md', content: '# Notes' }, reason: 'writes a file', category: 'tool', standing_target: '' });
  const pending = (await srv.api('GET', '/v1/inbox?session_id=t1&state=pending')).json.items;
  assert.deepEqual(pending.map((i) => i.kind), ['approval']);
  assert.equal(pending[0].data.tool, 'write_file');

  s.send({ type: 'approval', decision: 'once' });
  const third = await s.until('directory_requested');
  assert.deepEqual(types(third), ['tool_started', 'tool_finished', 'directory_requested']);
  assert.equal(third[1].data.status, 'ok');
  s.send({ type: 'directory_response', granted: true, path: '/data', writable: true });
  assert.deepEqual((await s.next('question_requested')).data, { question: 'Which format?', options: ['md', 'pdf'], allow_text: false, multi: false, header: '', questions: [] });
  s.send({ type: 'question_response', answer: 'md' });
  const last = await s.until('turn_done');
  assert.deepEqual(types(last).slice(-3), ['assistant_message', 'turn_end', 'turn_done']);

  const inbox = (await srv.api('GET', '/v1/inbox?session_id=t1')).json.items;
  assert.deepEqual(inbox.map((i) => [i.kind, i.state, i.resolution]), [
    ['plan', 'resolved', JSON.stringify({ approved: true, mode: 'auto' })],
    ['approval', 'resolved', 'once'],
    ['directory', 'resolved', JSON.stringify({ granted: true, path: '/data', writable: true })],
    ['question', 'resolved', 'md'],
  ]);
  const history = (await srv.api('GET', '/v1/sessions/t1/messages')).json.messages;
  assert.deepEqual(history.map((m) => m.role), ['user', 'assistant', 'assistant', 'tool', 'assistant']);
  assert.equal(history[0].content, 'write notes');
  assert.equal(history[2].tool_calls[0].function.name, 'write_file');
  assert.deepEqual(JSON.parse(history[2].tool_calls[0].function.arguments), { path: 'out/notes.md', content: '# Notes' });
  assert.equal(history[3].tool_call_id, history[2].tool_calls[0].id);
  const artifacts = (await srv.api('GET', '/v1/sessions/t1/artifacts')).json.artifacts;
  assert.deepEqual(artifacts.map((a) => [a.path, a.name, a.kind, a.size]), [['out/notes.md', 'notes.md', 'markdown', 7]]);
  assert.deepEqual((await srv.api('GET', '/v1/sessions/t1/roots')).json.roots, [{ path: '/data', writable: true }]);
  const listed = (await srv.api('GET', '/v1/sessions')).json.sessions.find((x) => x.session_id === 't1');
  assert.equal(listed.title, 'write notes');
  assert.equal(listed.liveness, 'idle');
  s.ws.close();
});

test('prompts can be answered from the inbox instead of the socket', async () => {
  await srv.api('POST', '/__control/script', {
    steps: [
      { tool: 'send_message', arguments: { text: 'hi' }, permission: true },
      { directory: { path: '/srv', writable: false } },
      { question: 'Go?' },
    ],
  });
  const s = await session('t2');
  s.send({ type: 'user_message', text: 'go' });
  await s.next('permission_required');
  const resolveNext = async (kind, resolution) => {
    const items = (await srv.api('GET', '/v1/inbox?session_id=t2&state=pending')).json.items;
    assert.deepEqual(items.map((i) => i.kind), [kind]);
    const res = await srv.api('POST', `/v1/inbox/${encodeURIComponent(items[0].id)}/resolve`, { resolution });
    assert.equal(res.json.ok, true);
    const twice = await srv.api('POST', `/v1/inbox/${encodeURIComponent(items[0].id)}/resolve`, { resolution });
    assert.equal(twice.json.ok, false);
  };
  await resolveNext('approval', 'deny');
  const denied = await s.next('tool_finished');
  assert.equal(denied.data.status, 'denied');
  await s.next('directory_requested');
  await resolveNext('directory', JSON.stringify({ granted: true, path: '/srv', writable: false }));
  await s.next('question_requested');
  await resolveNext('question', 'yes');
  await s.next('turn_done');
  assert.ok(!types(s.messages).includes('tool_started'), 'a denied tool never starts');
  assert.deepEqual((await srv.api('GET', '/v1/sessions/t2/roots')).json.roots, [{ path: '/srv', writable: false }]);
  s.ws.close();
});

test('interrupt stops a waiting turn with interrupted then turn_done', async () => {
  await srv.api('POST', '/__control/script', { steps: [{ say: 'partial' }, { question: 'Wait?' }, { say: 'never' }] });
  const s = await session('t3');
  s.send({ type: 'user_message', text: 'start' });
  await s.next('question_requested');
  s.send({ type: 'user_message', text: 'again' });
  assert.equal((await s.next('input_rejected')).type, 'input_rejected');
  s.send({ type: 'interrupt' });
  const tail = await s.until('turn_done');
  assert.deepEqual(types(tail), ['interrupted', 'turn_done']);
  assert.ok(!s.messages.some((m) => m.type === 'assistant_message' && m.data.text === 'never'));
  const item = (await srv.api('GET', '/v1/inbox?session_id=t3')).json.items[0];
  assert.equal(item.state, 'cancelled');
  const history = (await srv.api('GET', '/v1/sessions/t3/messages')).json.messages;
  assert.deepEqual(history.at(-1), { ...history.at(-1), role: 'notice', kind: 'interrupted' });
  s.ws.close();
});

test('error ends the turn early; retry runs the last message again; set_model announces the model', async () => {
  await srv.api('POST', '/__control/script', { steps: [{ error: 'provider timed out' }, { say: 'skipped' }] });
  const s = await session('t4');
  s.send({ type: 'user_message', text: 'try' });
  const run = await s.until('turn_done');
  assert.deepEqual(types(run), ['turn_start', 'error', 'turn_end', 'turn_done']);
  assert.equal(run[1].data.error, 'provider timed out');
  s.send({ type: 'retry' });
  const retried = await s.until('turn_done');
  assert.equal(retried[0].type, 'turn_start');
  assert.equal(retried[0].data.input, 'try');
  assert.equal(retried.find((m) => m.type === 'assistant_message').data.text, 'You said: try');
  s.send({ type: 'set_model', model: 'ollama:llama4' });
  assert.deepEqual((await s.next('model_changed')).data, { model: 'ollama:llama4' });
  const history = (await srv.api('GET', '/v1/sessions/t4/messages')).json.messages;
  assert.deepEqual(history.map((m) => m.role), ['user', 'notice', 'assistant'], 'a retry adds no second user message');
  assert.equal(history[1].kind, 'error');
  s.ws.close();
});

test('a script for one session is not taken by another', async () => {
  await srv.api('POST', '/__control/script', { session_id: 'mine', steps: [{ say: 'scripted' }] });
  const other = await session('other');
  other.send({ type: 'user_message', text: 'x' });
  const a = await other.until('turn_done');
  assert.equal(a.find((m) => m.type === 'assistant_message').data.text, 'You said: x');
  const mine = await session('mine');
  mine.send({ type: 'user_message', text: 'y' });
  const b = await mine.until('turn_done');
  assert.equal(b.find((m) => m.type === 'assistant_message').data.text, 'scripted');
  other.ws.close();
  mine.ws.close();
});

test('the remote bridge: header subprotocol, delivery started then steered, same delivery id once', async () => {
  await srv.api('POST', '/__control/seed', { sessions: [{ session_id: 'conv_1', title: 'Phone chat', agent: 'fennim', workspace: '', updated_at: '2026-12-12T10:00:00Z' }] });
  await srv.api('POST', '/__control/script', { steps: [{ say: 'working' }, { delay_ms: 10000 }] });
  const bridge = openSocket(`${srv.wsUrl}/ws/session/conv_1?agent=fennim`, ['quillomast', TOKEN]);
  assert.equal((await bridge.next()).type, 'ready');
  const deliver = (content, id) => srv.api('POST', '/v1/tenvora/remote/conversations/conv_1/deliver', { content, delivery_id: id });
  const started = await deliver('hello from the phone', 'delivery_A');
  assert.deepEqual(started.json, { ok: true, delivery_id: 'delivery_A', delivery: 'started' });
  await bridge.next('assistant_message');
  assert.equal((await srv.api('GET', '/v1/sessions')).json.sessions.find((x) => x.session_id === 'conv_1').liveness, 'working');
  const steered = await deliver('and one more thing', 'delivery_B');
  assert.deepEqual(steered.json, { ok: true, delivery_id: 'delivery_B', delivery: 'steered' });
  const repeated = await deliver('hello from the phone', 'delivery_A');
  assert.deepEqual(repeated.json, { ok: true, delivery_id: 'delivery_A', delivery: 'started' });
  const history = (await srv.api('GET', '/v1/sessions/conv_1/messages')).json.messages;
  assert.deepEqual(history.filter((m) => m.role === 'user').map((m) => m.content), ['hello from the phone', 'and one more thing']);
  bridge.send({ type: 'interrupt' });
  await bridge.next('turn_done');
  const unknown = await srv.api('POST', '/v1/tenvora/remote/conversations/nope/deliver', { content: 'x', delivery_id: 'd' });
  assert.equal(unknown.status, 404);
  const empty = await deliver('', 'delivery_C');
  assert.equal(empty.status, 400);
  bridge.ws.close();
});

test('the event socket receives automation_run_started when a run starts', async () => {
  const events = openSocket(`${srv.wsUrl}/ws/events`);
  await events.opened;
  const run = (await srv.api('POST', '/v1/automations/auto_1/run')).json;
  const event = await events.next('automation_run_started');
  assert.deepEqual(event.data, { task_title: 'Morning brief', session_id: run.session_id, workspace: '', agent: 'fennim' });
  events.ws.close();
});
