// The parallel-calls step (proposals, then one permission prompt per call, each awaited) and the
// burst step (n messages of one type and size, no pause).
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openSocket } from './helpers.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.server.close());
beforeEach(() => srv.api('POST', '/__control/reset'));

async function turn(id, script) {
  await srv.api('POST', '/__control/script', script);
  const s = openSocket(`${srv.wsUrl}/ws/session/${id}`);
  await s.next('ready');
  s.send({ type: 'user_message', text: 'go' });
  return s;
}

const brief = (m) => `${m.type}:${m.data.name}:${m.data.arguments?.n ?? m.data.status ?? ''}`;

test('parallel calls: all proposals first, then one prompt per call, each waiting for its answer', async () => {
  const s = await turn('par', { steps: [{ parallel: { tool: 'read_file', calls: [{ n: 1 }, { n: 2 }, { n: 3 }], permission: { reason: 'reads' } } }] });
  const first = await s.until('permission_required');
  assert.deepEqual(first.slice(1).map(brief), ['tool_proposed:read_file:1', 'tool_proposed:read_file:2', 'tool_proposed:read_file:3', 'permission_required:read_file:1']);
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(s.messages.at(-1).type, 'permission_required', 'the second prompt waits for the first answer');
  s.send({ type: 'approval', decision: 'once' });
  assert.equal((await s.next('permission_required')).data.arguments.n, 2);
  s.send({ type: 'approval', decision: 'deny' });
  assert.equal((await s.next('permission_required')).data.arguments.n, 3);
  const pending = (await srv.api('GET', '/v1/inbox?session_id=par&state=pending')).json.items;
  assert.equal(pending.length, 1, 'each prompt is one inbox item');
  s.send({ type: 'approval', decision: 'always' });
  const rest = await s.until('turn_done');
  assert.deepEqual(rest.filter((m) => m.type.startsWith('tool_')).map(brief), [
    'tool_started:read_file:1', 'tool_finished:read_file:ok',
    'tool_finished:read_file:denied',
    'tool_started:read_file:3', 'tool_finished:read_file:ok',
  ]);
  const inbox = (await srv.api('GET', '/v1/inbox?session_id=par')).json.items;
  assert.deepEqual(inbox.map((i) => [i.kind, i.resolution]), [['approval', 'once'], ['approval', 'deny'], ['approval', 'always']]);
  const history = (await srv.api('GET', '/v1/sessions/par/messages')).json.messages;
  const calls = history.filter((m) => m.tool_calls).map((m) => m.tool_calls[0].id);
  assert.deepEqual(history.filter((m) => m.role === 'tool').map((m) => m.tool_call_id), calls, 'each call has its result');
  s.ws.close();
});

test('a burst sends n messages of one type and size, marked with index and send time', async () => {
  const before = Date.now();
  const s = await turn('burst', { steps: [{ burst: { type: 'assistant_delta', count: 5, size: 8192 } }, { burst: { type: 'tool', count: 2, size: 300 } }] });
  await s.next('turn_done');
  const deltas = s.messages.filter((m) => m.type === 'assistant_delta');
  assert.equal(deltas.length, 5);
  deltas.forEach((m, i) => {
    assert.equal(Buffer.byteLength(m.data.text), 8192);
    const [, index, at] = m.data.text.match(/^burst (\d+) (\d+\.?\d*) /);
    assert.equal(Number(index), i);
    // The stamp has sub-millisecond precision from the monotonic clock: allow the rounding.
    assert.ok(Number(at) >= before - 1 && Number(at) <= Date.now() + 1);
  });
  const tools = s.messages.filter((m) => m.type.startsWith('tool_'));
  assert.deepEqual(tools.map((m) => m.type), ['tool_proposed', 'tool_started', 'tool_finished', 'tool_proposed', 'tool_started', 'tool_finished']);
  assert.deepEqual(tools.filter((m) => m.type === 'tool_proposed').map((m) => [m.data.arguments.burst, JSON.stringify(m.data.arguments).length]), [[0, 300], [1, 300]]);
  for (const m of tools.filter((t) => t.type === 'tool_proposed')) assert.ok(m.data.arguments.sent_at_ms >= before - 1);
  s.ws.close();
});

test('a tool step may stream a burst after its permission prompt, before the answer', async () => {
  const s = await turn('meanwhile', { steps: [{ tool: 'deploy', arguments: { n: 1 }, permission: true, meanwhile: { type: 'tool', count: 2, size: 200 } }] });
  await s.until('permission_required');
  const streamed = [];
  for (let i = 0; i < 6; i++) streamed.push(await s.next());
  assert.deepEqual(streamed.map(brief), [
    'tool_proposed:burst_tool:', 'tool_started:burst_tool:', 'tool_finished:burst_tool:ok',
    'tool_proposed:burst_tool:', 'tool_started:burst_tool:', 'tool_finished:burst_tool:ok',
  ]);
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(s.messages.at(-1).type, 'tool_finished', 'the tool itself waits for the answer');
  s.send({ type: 'approval', decision: 'once' });
  const rest = await s.until('turn_done');
  assert.deepEqual(rest.filter((m) => m.type.startsWith('tool_')).map(brief), ['tool_started:deploy:1', 'tool_finished:deploy:ok']);
  s.ws.close();
});

test('parallel and burst steps of the wrong shape are refused', async () => {
  for (const step of [{ parallel: { tool: 'x', calls: [] } }, { parallel: { calls: [{}] } }, { burst: { type: 'assistant_delta', count: 0, size: 1 } }, { burst: { type: 'x', count: 1 } }, { frame: { text: 1 } },
    { tool: 'x', meanwhile: { type: 'tool', count: 1, size: 10 } }, { tool: 'x', permission: true, meanwhile: { type: 'tool', count: 0, size: 10 } }, { say: 'x', meanwhile: { type: 'tool', count: 1, size: 10 } }]) {
    const res = await srv.api('POST', '/__control/script', { steps: [step] });
    assert.equal(res.status, 400, JSON.stringify(step));
  }
  assert.equal((await srv.api('POST', '/__control/script', { steps: [], ignore_interrupt: 'yes' })).status, 400);
});
