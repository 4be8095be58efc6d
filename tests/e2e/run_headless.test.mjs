// The run command's launch path without a display: the application starts under its own virtual
// display, in a session bus of its own with an unlocked keyring, so remote access is live (not the
// placeholder that a locked Secret Service leaves) and keeps its identity across a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const launcher = path.resolve('../../scripts/launch.sh');
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');

test('without a display the launch path gives the application a keyring of its own', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-headless-'));
  const keyring = path.join(root, 'keyring');
  const env = {
    DISPLAY: '',
    WAYLAND_DISPLAY: '',
    TENVORA_KEYRING_DIR: keyring,
    FENNIMOR_STATE_DIR: path.join(root, 'state'),
    FENNIMOR_SERVER_BIN: devServer,
  };
  const ids = [];
  for (let run = 0; run < 2; run++) {
    const app = await startApp({ binary, launcher, env });
    try {
      await app.waitForPage();
      const state = await app.invoke('remote_get_state', {});
      assert.equal(state.ok, true, state.text);
      assert.equal(state.value.enabled, true);
      assert.match(state.value.desktop_id, /^[A-Za-z0-9_-]{22}$/);
      ids.push(state.value.desktop_id);
      assert.match(app.output(), /No display: Tenvora runs under Xvfb, with a keyring of its own/);
      assert.doesNotMatch(app.output(), /Remote state unavailable/);
    } finally {
      await app.quit();
    }
  }
  assert.equal(ids[1], ids[0], 'the identity survives a restart');
  assert.ok(fs.readdirSync(path.join(keyring, 'keyrings')).some((f) => f.endsWith('.keyring')), 'the keyring is kept where the launcher put it');
});
