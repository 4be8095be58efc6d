// The real application in its window, driven through WebKitWebDriver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { agentServerPids, appPids, eventually, x11 } from './lib/desktop.mjs';
import { START_LIMIT_MS, startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const sidecarFailure = '[fennimor] failed to start server sidecar: ';

function freshStateDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-'));
}

async function health(http, token) {
  try {
    const response = await fetch(`${http}/v1/health`, { headers: { 'X-Quillomast-Token': token } });
    return response.status;
  } catch {
    return 0;
  }
}

test('the window hosts the page, answers commands and owns the agent server', async () => {
  const stateDir = freshStateDir();
  const env = { FENNIMOR_STATE_DIR: stateDir, FENNIMOR_SERVER_BIN: devServer };
  const app = await startApp({ binary, env });
  try {
    await app.waitForPage();

    // The four globals: the probed port in both URLs, a fresh token, the platform.
    const [http, ws, token, platform] = await app.exec(
      'return [window.__FENNIMOR_HTTP__, window.__FENNIMOR_WS__, window.__FENNIMOR_API_TOKEN__, window.__VYX_PLATFORM__]');
    const port = /^http:\/\/127\.0\.0\.1:(\d+)$/.exec(http)?.[1];
    assert.ok(port, http);
    assert.equal(ws, `ws://127.0.0.1:${port}`);
    assert.match(token, /^[0-9a-f]{64}$/);
    assert.equal(platform, 'linux');

    // The agent server listens on that port, takes that token and logs into the state directory.
    await eventually(async () => (await health(http, token)) === 200, 'agent server health');
    assert.equal(await health(http, 'wrong'), 401);
    const log = fs.readFileSync(path.join(stateDir, 'logs', 'quillomast-server.log'), 'utf8');
    assert.match(log, new RegExp(`listening on http://127\\.0\\.0\\.1:${port}`));

    // The page booted past its splash against that server, with the shell's token, and took the
    // shell's road (the bridge was there when its module ran: it set the platform it was given).
    await app.waitFor('return !!document.querySelector("#root > *") && !document.querySelector("[data-testid=splash]")', 'the first screen', START_LIMIT_MS);
    assert.equal(await app.exec('return document.documentElement.getAttribute("data-platform")'), 'linux');
    assert.equal(await app.exec('return typeof window.hostBridge.core.invoke'), 'function');
    const recorded = await (await fetch(`${http}/__control/requests`, {
      headers: { 'X-Quillomast-Token': token },
    })).json();
    // Health checks come from this test too; every other call is the page's.
    const pageCalls = recorded.requests.filter(
      (r) => r.kind === 'http' && r.path.startsWith('/v1/') && !r.path.startsWith('/v1/health'));
    assert.ok(pageCalls.length > 0, 'the page made no calls to the agent server');
    for (const call of pageCalls) assert.equal(call.headers['x-quillomast-token'], token, call.path);

    const calls = [
      ['get_app_version', {}, { ok: true, value: '0.1.15' }],
      ['get_app_version', { x: 1 }, { ok: true, value: '0.1.15' }],
      ['GET_APP_VERSION', {}, { ok: false, text: 'Command GET_APP_VERSION not found' }],
      ['get_app_version ', {}, { ok: false, text: 'Command get_app_version  not found' }],
      ['set_tray_locale', { locale: 'zh-Hant' }, {
        ok: false,
        text: 'invalid args `open` for command `set_tray_locale`: command set_tray_locale missing required key open',
      }],
      ['set_tray_locale', { locale: 'zh-Hant', open: '開啟泰渥拉', settings: '設定', quit: '結束' },
        { ok: true, value: null }],
      ['plugin:window|start_dragging', {}, {
        ok: false, text: 'Command plugin:window|start_dragging not allowed by ACL',
      }],
    ];
    for (const [name, args, expected] of calls) {
      assert.deepEqual(await app.invoke(name, args), expected, name);
    }
    // A failure's kind reaches the page beside its text.
    const kinds = [
      ['set_autostart', { enabled: 'true' }, 'invalid',
        'invalid args `enabled` for command `set_autostart`: invalid type: string "true", expected a boolean'],
      ['GET_APP_VERSION', {}, 'other', 'Command GET_APP_VERSION not found'],
    ];
    for (const [name, args, kind, message] of kinds) {
      assert.deepEqual(await app.answer(name, args), { ok: false, failure: { kind, message } }, name);
    }

    const listened = await app.execAsync(`
      const done = arguments[arguments.length - 1];
      hostBridge.event.listen('tenvora-remote-state-changed', () => {})
        .then((unlisten) => unlisten())
        .then(() => done('unlistened'), (e) => done('failed: ' + e));`);
    assert.equal(listened, 'unlistened');

    // Closing hides the window; the agent server keeps running.
    assert.equal(x11('visible'), 1);
    x11('close');
    await eventually(() => x11('visible') === 0, 'window hidden after close');
    assert.equal(x11('count') >= 1, true);
    // Asked until it answers: on a busy machine one request can miss its connect limit.
    await eventually(async () => (await health(http, token)) === 200, 'agent server health after the close');

    // A second launch shows the running window and exits 0 without a second agent server.
    const second = spawnSync(binary, [], { env: { ...process.env, ...env }, timeout: 30000 });
    assert.equal(second.status, 0, second.stderr?.toString());
    await eventually(() => x11('visible') === 1, 'window shown by a second launch');
    assert.equal(agentServerPids(port).length, 1);

    // Without a session bus a launch cannot hand over: the state folder's lock refuses it with one
    // line, and the running window keeps its agent server. (A bus that cannot be reached, as an
    // unset address would have GLib start one for the display.)
    const busless = { ...process.env, ...env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' };
    const third = spawnSync(binary, [], { env: busless, timeout: 30000 });
    assert.equal(third.status, 1, third.stderr?.toString());
    assert.ok(third.stderr.toString().includes(
      `[tenvora] another Tenvora is running with the state folder ${stateDir}; this one ends\n`), third.stderr.toString());
    assert.equal(agentServerPids(port).length, 1);

    // Quitting kills the agent server.
    const pids = appPids(binary);
    assert.equal(pids.length, 1);
    process.kill(Number(pids[0]), 'SIGTERM');
    await eventually(() => agentServerPids(port).length === 0, 'agent server killed at exit');
    // Gone before the next test starts one: a lingering instance would take its launch over.
    await eventually(() => appPids(binary).length === 0, 'the application ended');
  } finally {
    await app.quit();
  }
});

test('a missing agent server leaves one line and a working window; the log rotates', async () => {
  const stateDir = freshStateDir();
  const env = { FENNIMOR_STATE_DIR: stateDir, FENNIMOR_SERVER_BIN: '/nonexistent/quillomast-server' };
  const app = await startApp({ binary, env });
  try {
    await app.waitForPage();
    assert.deepEqual(await app.invoke('get_app_version', {}), { ok: true, value: '0.1.15' });
    const lines = app.output().split('\n').filter((l) => l.startsWith(sidecarFailure));
    assert.deepEqual(lines, [`${sidecarFailure}No such file or directory (os error 2)`]);

    // The window never shows a document of another origin, so none gets the bridge: asked to
    // load one, it keeps the application's page, whose bridge still answers.
    await app.exec('window.__appDocument = true; return true;');
    await app.navigate('data:text/html,<script type="module">window.__bridgeAtFirstModule = typeof window.hostBridge;</script>').catch(() => undefined);
    assert.deepEqual(await app.exec('return [location.href, window.__appDocument === true, window.__bridgeAtFirstModule ?? null]'), [
      'tenvora://localhost/index.html', true, null,
    ]);
    assert.deepEqual(await app.invoke('get_app_version', {}), { ok: true, value: '0.1.15' });
  } finally {
    await app.quit();
  }

  // A first log, then a second start keeps it as .old.
  const logs = path.join(stateDir, 'logs');
  fs.writeFileSync(path.join(logs, 'quillomast-server.log'), 'earlier run\n');
  const again = await startApp({ binary, env: { ...env, FENNIMOR_SERVER_BIN: devServer } });
  try {
    await again.waitForPage();
    assert.equal(fs.readFileSync(path.join(logs, 'quillomast-server.log.old'), 'utf8'), 'earlier run\n');
  } finally {
    await again.quit();
  }
});
