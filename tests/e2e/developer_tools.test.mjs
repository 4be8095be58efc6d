// The ways into the window that developers and the tests use: the web inspector ("Inspect
// Element" in the context menu), WebKit's inspector servers and WebDriver's --automation. A test
// build keeps them; a build without developer tools (the release build; scripts/test.sh runs this
// file with TENVORA_EXPECT_DEVTOOLS=absent on one) refuses --automation, starts no inspector
// server whatever the environment says, and has no inspector item.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { eventually, x11 } from './lib/desktop.mjs';
import { hasEnded } from './lib/processes.mjs';
import { freePort, startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const present = (process.env.TENVORA_EXPECT_DEVTOOLS ?? 'present') === 'present';
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const here = path.dirname(fileURLToPath(import.meta.url));

const stateDir = () => fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-devtools-'));

// Whether something accepts connections on the loopback port.
const listening = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => (socket.destroy(), resolve(true)));
    socket.once('error', () => resolve(false));
  });

// The application started as a user would (no driver), with its window shown.
async function startPlain(env) {
  let output = '';
  const child = spawn(binary, [], { env: { ...process.env, FENNIMOR_SERVER_BIN: devServer, FENNIMOR_STATE_DIR: stateDir(), ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const ended = () => hasEnded(child);
  try {
    await eventually(() => ended() || x11('visible') > 0, 'the window', 180_000);
    assert.ok(!ended(), 'the application ended before its window showed');
  } catch (error) {
    child.kill('SIGKILL');
    error.message += `\n${output}`;
    throw error;
  }
  return {
    output: () => output,
    async quit() {
      child.kill('SIGTERM');
      await eventually(ended, 'the application ended', 60_000);
    },
  };
}

test(`--automation is ${present ? 'taken' : 'refused'}`, async () => {
  if (present) {
    const app = await startApp({ binary, env: { FENNIMOR_STATE_DIR: stateDir(), FENNIMOR_SERVER_BIN: devServer } });
    try {
      assert.deepEqual(await app.invoke('get_app_version', {}), { ok: true, value: '0.1.15' });
    } finally {
      await app.quit();
    }
    return;
  }
  const ran = spawnSync(binary, ['--automation'], { env: { ...process.env, FENNIMOR_STATE_DIR: stateDir(), FENNIMOR_SERVER_BIN: devServer }, timeout: 60_000 });
  assert.equal(ran.status, 2);
  assert.match(ran.stderr.toString(), /^\[tenvora\] --automation is available only in a test build; this one ends$/m);
  assert.equal(x11('count'), 0, 'no window was made');
});

// Each server on its own: given both, WebKit starts only the HTTP one.
const SERVERS = [
  ['WEBKIT_INSPECTOR_HTTP_SERVER', "the inspector's HTTP server, which a browser can open"],
  ['WEBKIT_INSPECTOR_SERVER', 'the inspector server, which WebDriver attaches to'],
];

for (const [variable, what] of SERVERS) {
  test(`${what} ${present ? 'starts' : 'stays shut'} when ${variable} names it`, async () => {
    const port = await freePort();
    const app = await startPlain({ [variable]: `127.0.0.1:${port}` });
    try {
      if (present) await eventually(() => listening(port), what);
      // It starts with the web context, before the window shows.
      else assert.equal(await listening(port), false, what);
    } finally {
      await app.quit();
    }
  });
}

test(`the context menu ${present ? 'has' : 'has no'} "Inspect Element"`, async () => {
  const app = await startPlain({});
  try {
    // The page's own items at least (Back, Forward, Reload), read as a screen reader reads them.
    const items = JSON.parse(execFileSync('/usr/bin/python3', [path.join(here, 'lib/context_menu.py'), path.basename(binary)]).toString());
    assert.ok(items.length > 0, 'the context menu opened');
    assert.equal(items.includes('Inspect Element'), present, JSON.stringify(items));
  } finally {
    await app.quit();
  }
});
