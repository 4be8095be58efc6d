// Self-update from the real window: a release found, downloaded, verified and installed from the
// stand-in update host, and the installed program started in place of the running one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { agentServerPids, eventually } from './lib/desktop.mjs';
import { startApp } from './lib/webdriver.mjs';
import { CA_PATH, startDevUpdateServer } from '../../tools/dev-update-server/src/server.mjs';

const built = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');

test('an update is found, downloaded, installed over the application folder and started', async () => {
  // Installing replaces the folder that holds the running program, so run a copy.
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-update-'));
  const installed = path.join(root, 'Tenvora');
  fs.mkdirSync(installed);
  for (const name of ['tenvora', 'tenvora-keep-awake']) {
    fs.copyFileSync(path.join(path.dirname(built), name), path.join(installed, name));
    fs.chmodSync(path.join(installed, name), 0o755);
  }
  const binary = path.join(installed, 'tenvora');

  const server = await startDevUpdateServer({ version: '0.2.0', notes: 'Bug fixes.', program: 'tenvora' });
  const app = await startApp({
    binary,
    env: {
      FENNIMOR_STATE_DIR: path.join(root, 'state'),
      FENNIMOR_SERVER_BIN: devServer,
      TENVORA_TEST_UPDATE_ORIGIN: server.origin,
      TENVORA_TEST_UPDATE_PUBKEY: server.pubkey,
      SSL_CERT_FILE: CA_PATH,
    },
  });
  try {
    await app.waitForPage();
    const http = await app.exec('return window.__FENNIMOR_HTTP__');
    const port = /:(\d+)$/.exec(http)[1];
    await eventually(() => agentServerPids(port).length === 1, 'the agent server');

    assert.deepEqual(await app.invoke('check_for_update', {}), {
      ok: true, value: { version: '0.2.0', notes: 'Bug fixes.' },
    });
    assert.deepEqual(await app.invoke('download_update', {}), { ok: true, value: null });

    // Installing never answers: the application restarts into the installed program, which
    // here is the release's script printing its version. The call leaves from a timer, after
    // this script's answer: a quick install could otherwise end the window before WebDriver has
    // the answer, and the script would fail with the window gone.
    await app.exec("setTimeout(() => hostBridge.core.invoke('install_update', {}), 100); return true;");
    await eventually(() => /^0\.2\.0$/m.test(app.output()), 'the installed program started', 30000);
    assert.equal(fs.readFileSync(path.join(installed, 'VERSION'), 'utf8'), '0.2.0\n');
    assert.equal(fs.readlinkSync(path.join(installed, 'bin', 'version')), '../VERSION');
    // The old folder is gone and the agent server went down with the old application.
    assert.deepEqual(fs.readdirSync(root).sort(), ['Tenvora', 'state']);
    await eventually(() => agentServerPids(port).length === 0, 'the agent server killed at restart');
  } finally {
    await app.quit();
    await server.close();
  }
});
