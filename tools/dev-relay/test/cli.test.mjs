import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { control, http } from './helpers.mjs';

const executable = fileURLToPath(new URL('../dev-relay', import.meta.url));

test('the executable announces its origin and takes durations from flags and the environment', async () => {
  const child = spawn(executable, ['--host', '127.0.0.1', '--port', '0', '--timestamp-window-ms', '2500', '--upload-ttl-ms', '4000'], {
    env: { ...process.env, TENVORA_DEV_RELAY_PAIRING_TTL_MS: '1234', TENVORA_DEV_RELAY_TIMESTAMP_WINDOW_MS: '9' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = once(child, 'exit');
  try {
    const [line] = await once(createInterface({ input: child.stdout }), 'line');
    const match = /^listening on (https:\/\/localhost:(\d+))$/.exec(line);
    assert.ok(match, line);
    const relay = { origin: match[1] };
    assert.deepEqual(await control(relay, 'POST', 'config', {}), { pairing_ttl_ms: 1234, timestamp_window_ms: 2500, nonce_horizon_ms: 600_000, upload_ttl_ms: 4000 });
    const bad = await http(relay.origin, 'POST', '/__control/config', { body: { nonce_horizon_ms: -1 } });
    assert.deepEqual([bad.status, bad.json.error.code], [400, 'invalid_request']);
  } finally {
    child.kill('SIGTERM');
  }
  const [code] = await exited;
  assert.equal(code, 0);
});
