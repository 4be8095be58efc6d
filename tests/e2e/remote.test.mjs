// The remote commands in the real window, against the development relay over TLS on loopback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp } from './lib/webdriver.mjs';
import { startDevRelay, CA_PATH } from '../../tools/dev-relay/src/relay.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const stateLine = '[tenvora-remote] Remote state unavailable: ';
const transportLine = '[tenvora-remote] Remote transport unavailable: ';

function freshStateDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-remote-'));
}

async function withApp(env, body) {
  const app = await startApp({ binary, env: { FENNIMOR_SERVER_BIN: devServer, ...env } });
  try {
    await app.waitForPage();
    await body(app);
  } finally {
    await app.quit();
  }
}

test('remote state, the switch, pairing and a revocation without its key', async () => {
  const relay = await startDevRelay({ host: '127.0.0.1', port: 0 });
  const stateDir = freshStateDir();
  const env = {
    FENNIMOR_STATE_DIR: stateDir,
    TENVORA_TEST_RELAY_ORIGIN: relay.origin,
    SSL_CERT_FILE: CA_PATH,
  };
  try {
    await withApp(env, async (app) => {
      const initial = await app.invoke('remote_get_state', {});
      assert.equal(initial.ok, true, initial.text);
      assert.equal(initial.value.status, 'ready');
      assert.equal(initial.value.enabled, true);
      assert.equal(initial.value.relay_url, `${relay.origin.replace('https://', 'wss://')}/v1/connect`);
      assert.match(initial.value.desktop_id, /^[A-Za-z0-9_-]{22}$/);
      assert.deepEqual(initial.value.devices, []);
      assert.equal(initial.value.pairing, null);
      const file = path.join(stateDir, 'remote.json');
      assert.equal(fs.statSync(file).mode & 0o777, 0o600);

      // Events reach the page with the same snapshot the command answers.
      await app.execAsync(`
        const done = arguments[arguments.length - 1];
        window.__remoteEvents = [];
        hostBridge.event.listen('tenvora-remote-state-changed',
          (e) => window.__remoteEvents.push(e.payload)).then(() => done(true));`);

      const off = await app.invoke('remote_set_enabled', { enabled: false });
      assert.equal(off.ok, true, off.text);
      assert.equal(off.value.status, 'disabled');
      assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).enabled, false);
      assert.deepEqual(await app.invoke('remote_start_pairing', {}),
        { ok: false, text: 'Tenvora Remote must be enabled before pairing' });
      const on = await app.invoke('remote_set_enabled', { enabled: true });
      assert.equal(on.value.status, 'ready');

      const started = await app.invoke('remote_start_pairing', {});
      assert.equal(started.ok, true, started.text);
      assert.equal(started.value.status, 'pairing');
      assert.match(started.value.pairing.qr_svg, /^<svg /);
      assert.equal(started.value.pairing.mobile_key_id, null);
      const relayState = await (await fetchControl(relay, '/__control/state')).json();
      assert.equal(relayState.pairings.length, 1);
      assert.equal(relayState.pairings[0].pairing_id, started.value.pairing.pairing_id);

      await app.waitFor('return window.__remoteEvents.length === 3');
      const events = await app.exec('return window.__remoteEvents');
      assert.deepEqual(events.map((e) => e.status), ['disabled', 'ready', 'pairing']);
      assert.deepEqual(events[2], started.value);

      assert.deepEqual(await app.invoke('remote_revoke_device', { device_id: 'x' }), {
        ok: false,
        text: 'invalid args `deviceId` for command `remote_revoke_device`: command remote_revoke_device missing required key deviceId',
      });
    });

    // A restart keeps the desktop id.
    await withApp(env, async (app) => {
      const again = await app.invoke('remote_get_state', {});
      assert.equal(again.ok, true, again.text);
      const first = JSON.parse(fs.readFileSync(path.join(stateDir, 'remote.json'), 'utf8'));
      assert.equal(again.value.desktop_id, first.desktop_id);
    });
  } finally {
    await relay.close();
  }
});

test('an invalid remote.json gives two start-up lines and a placeholder', async () => {
  const stateDir = freshStateDir();
  fs.writeFileSync(path.join(stateDir, 'remote.json'), '{"schema_version":9}');
  await withApp({ FENNIMOR_STATE_DIR: stateDir }, async (app) => {
    const text = 'unsupported Remote state version 9';
    const remoteLines = () => app.output().split('\n').filter((l) => l.startsWith('[tenvora-remote]'));
    for (let i = 0; i < 50 && remoteLines().length < 2; i++) await sleep(100);
    assert.deepEqual(remoteLines(), [stateLine + text, transportLine + text]);
    for (const [name, args] of [
      ['remote_get_state', {}],
      ['remote_set_enabled', { enabled: true }],
      ['remote_copy_pairing_code', {}],
      ['remote_start_pairing', {}],
      ['remote_refresh_pairing', {}],
      ['remote_confirm_pairing', {}],
      ['remote_cancel_pairing', {}],
      ['remote_revoke_device', { deviceId: 'x' }],
    ]) {
      assert.deepEqual(await app.invoke(name, args), { ok: false, text }, name);
    }
  });
  assert.equal(fs.readFileSync(path.join(stateDir, 'remote.json'), 'utf8'), '{"schema_version":9}');
});

// A control call to the relay, trusting its test CA.
async function fetchControl(relay, pathname) {
  const https = await import('node:https');
  const ca = fs.readFileSync(CA_PATH, 'utf8');
  return new Promise((resolve, reject) => {
    https.get(`${relay.origin}${pathname}`, { ca, agent: false }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ json: async () => JSON.parse(body) }));
    }).on('error', reject);
  });
}
