import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { PHONE_SEEDS } from '../fixtures.mjs';

const cli = fileURLToPath(new URL('../../cli.mjs', import.meta.url));

test('the driver answers one JSON line per request and reports errors as text', () => {
  const input = [
    { op: 'identity', ...PHONE_SEEDS },
    { op: 'ack', ack: 4 },
    { op: 'ack', ack: 2 ** 53 },
    { op: 'event', device_id: 'd', session_id: 's', type: 'task.cancel', payload: { task_id: 'bad id' } },
  ].map((r) => JSON.stringify(r)).join('\n');
  const run = spawnSync(process.execPath, [cli], { input, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const [identity, ack, bigAck, bad] = run.stdout.trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(identity.identity.length, 43);
  assert.equal(identity.key_id.length, 22);
  assert.equal(ack.frame, '{"v":1,"type":"relay.ack","ack":4}');
  assert.equal(bigAck.error, 'invalid Relay ACK');
  assert.equal(bad.error, 'invalid Remote task_id');
});
