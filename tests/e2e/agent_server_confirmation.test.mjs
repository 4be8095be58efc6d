// The shell confirms that the listener on the agent server's port is its own child's while the
// window starts: the page paints meanwhile, sends nothing, and goes on once the shell tells it.
// The stand-in agent server here binds only when the test opens its gate.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { eventually } from './lib/desktop.mjs';
import { saveScreenshot } from './lib/screenshot.mjs';
import { FIRST_SCREEN, START_LIMIT_MS, startAttachedApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const CHECK = 'return window.__TENVORA_AGENT_SERVER__';
// Long past the window's start however loaded the machine: the gate opens when the test says.
const HELD = { TENVORA_TEST_LISTENER_LIMIT_MS: '600000' };

// An agent server that writes its process id, then waits for the gate file before it starts (and
// binds its port).
function gatedServer(root) {
  const gate = path.join(root, 'gate');
  const pidFile = path.join(root, 'server.pid');
  const launcher = path.join(root, 'quillomast-server');
  fs.writeFileSync(
    launcher,
    `#!/bin/sh\necho $$ > '${pidFile}'\nwhile [ ! -e '${gate}' ]; do sleep 0.05; done\nexec '${devServer}' "$@"\n`,
    { mode: 0o755 },
  );
  return { launcher, open: () => fs.writeFileSync(gate, ''), pid: () => Number(fs.readFileSync(pidFile, 'utf8')) };
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').match(/\) Z /);
  } catch {
    return false;
  }
};

test('an agent server that binds late: the page paints, waits, and is told once it is confirmed', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-confirm-'));
  const server = gatedServer(root);
  const app = await startAttachedApp({ binary, env: { FENNIMOR_STATE_DIR: path.join(root, 'state'), FENNIMOR_SERVER_BIN: server.launcher, ...HELD } });
  try {
    await app.waitForPage();
    // The window and the page are up, drawn, while the listener is still being confirmed.
    await app.waitFor('return !!document.querySelector("#root > *")', 'the page drawn');
    const [check, http, token] = await app.exec(
      'return [window.__TENVORA_AGENT_SERVER__, window.__FENNIMOR_HTTP__, window.__FENNIMOR_API_TOKEN__]');
    assert.equal(check, 'confirming');
    const port = /^http:\/\/127\.0\.0\.1:(\d+)$/.exec(http)?.[1];
    assert.ok(port && port !== '0', http);

    server.open();
    await eventually(async () => (await app.exec(CHECK)) === 'confirmed', 'the confirmation reaches the page', START_LIMIT_MS);
    assert.equal(await app.exec('return window.__FENNIMOR_HTTP__'), http);
    await app.waitFor(FIRST_SCREEN, 'the first screen', START_LIMIT_MS);
    await saveScreenshot(app, 'confirmed.png', 'Once confirmed');
    assert.ok(!app.output().includes('failed to start server sidecar'), app.output());
    // The page's requests went out once it was told, each with the token.
    const recorded = await (await fetch(`${http}/__control/requests`, { headers: { 'X-Quillomast-Token': token } })).json();
    const pageCalls = recorded.requests.filter((r) => r.kind === 'http' && r.path.startsWith('/v1/'));
    assert.ok(pageCalls.some((r) => r.path === '/v1/health'), JSON.stringify(pageCalls));
    for (const call of pageCalls) assert.equal(call.headers['x-quillomast-token'], token, call.path);

    // A document loaded after the confirmation starts with it: no wait, the same address.
    await app.exec('window.__beforeReload = true; location.reload(); return true;');
    await app.waitFor('return document.readyState === "complete" && !window.__beforeReload', 'the reloaded page', START_LIMIT_MS);
    assert.deepEqual(await app.exec('return [window.__TENVORA_AGENT_SERVER__, window.__FENNIMOR_HTTP__]'), ['confirmed', http]);
    await app.waitFor(FIRST_SCREEN, 'the first screen after the reload', START_LIMIT_MS);
  } finally {
    server.open();
    await app.quit();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('an agent server that never binds: the page is told its start failed and shows it', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-confirm-'));
  const server = gatedServer(root);
  const app = await startAttachedApp({ binary, env: { FENNIMOR_STATE_DIR: path.join(root, 'state'), FENNIMOR_SERVER_BIN: server.launcher } });
  try {
    await app.waitForPage();
    await eventually(async () => (await app.exec(CHECK)) === 'failed', 'the failure reaches the page', START_LIMIT_MS);
    assert.deepEqual(await app.exec('return [window.__FENNIMOR_HTTP__, window.__FENNIMOR_WS__]'), [
      'http://127.0.0.1:0',
      'ws://127.0.0.1:0',
    ]);
    assert.match(app.output(), /failed to start server sidecar: the agent server did not listen on port \d+ within 20 s/);
    await eventually(() => !alive(server.pid()), 'the agent server stopped');
    // The page gives up on the agent server and leaves its splash for the screen without it.
    await app.waitFor(FIRST_SCREEN, 'the screen without the agent server', START_LIMIT_MS);
    await saveScreenshot(app, 'agent-server-unavailable.png', 'Agent server unavailable');
  } finally {
    await app.quit();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('quitting while the listener is being confirmed ends at once and takes the agent server with it', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-confirm-'));
  const server = gatedServer(root);
  const app = await startAttachedApp({ binary, env: { FENNIMOR_STATE_DIR: path.join(root, 'state'), FENNIMOR_SERVER_BIN: server.launcher, ...HELD } });
  try {
    await app.waitForPage();
    assert.equal(await app.exec(CHECK), 'confirming');
    const pid = server.pid();
    assert.ok(alive(pid));
    process.kill(app.pid, 'SIGTERM');
    await eventually(() => app.ended(), 'the application ended', 10000);
    await eventually(() => !alive(pid), 'the agent server ended', 10000);
    // Ended by the shell, not a failed start.
    assert.ok(!app.output().includes('failed to start server sidecar'), app.output());
  } finally {
    await app.quit();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
