// A task command whose body throws still answers the page of the real window, with the failure.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');

test('a command that fails in its task answers the page instead of leaving it waiting', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-failing-'));
  const env = {
    FENNIMOR_STATE_DIR: path.join(root, 'state'),
    FENNIMOR_SERVER_BIN: devServer,
    XDG_CONFIG_HOME: path.join(root, 'config'),
    TENVORA_TEST_FAILING_COMMAND: 'check_for_update',
  };
  const app = await startApp({ binary, env });
  try {
    await app.waitForPage();
    assert.deepEqual(await app.invoke('check_for_update', {}), {
      ok: false,
      text: 'check_for_update failed: the command was told to fail',
    });
    // The application carries on: the same call fails the same way, other commands answer.
    assert.deepEqual(await app.invoke('check_for_update', {}), {
      ok: false,
      text: 'check_for_update failed: the command was told to fail',
    });
    assert.equal((await app.invoke('get_app_version', {})).ok, true);
  } finally {
    await app.quit();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
