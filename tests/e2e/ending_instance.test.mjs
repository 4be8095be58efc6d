// A launch made while the running application is ending finds its name still on the session bus
// for a moment after the instance stopped answering. The launch must become the running one
// then, not abort.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { eventually, x11 } from './lib/desktop.mjs';
import { hasEnded } from './lib/processes.mjs';
import { START_LIMIT_MS } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const here = path.dirname(fileURLToPath(import.meta.url));
// The application's identifier, the name its running instance holds on the session bus.
const APPLICATION_NAME = 'org.kalvereth.tenvora';
const ASKED = 3;

function startEndingInstance() {
  const child = spawn('/usr/bin/python3', [path.join(here, 'lib/ending_primary.py'), APPLICATION_NAME], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => d.toString().includes('ready') && resolve());
    child.once('exit', (code) => reject(new Error(`the ending instance stopped first (${code})`)));
  });
  return { child, ready };
}

test('a launch that asks an instance which ends without answering becomes the running one', async () => {
  const ending = startEndingInstance();
  await ending.ready;
  const env = { ...process.env, FENNIMOR_STATE_DIR: fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-ending-')), FENNIMOR_SERVER_BIN: devServer };
  let output = '';
  const app = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  app.stdout.on('data', (d) => (output += d));
  app.stderr.on('data', (d) => (output += d));
  try {
    await eventually(() => hasEnded(ending.child), 'the ending instance was asked', START_LIMIT_MS);
    assert.equal(ending.child.exitCode, ASKED);
    await eventually(() => hasEnded(app) || x11('visible') > 0, 'the window', START_LIMIT_MS);
    assert.equal(x11('visible'), 1, output);
    assert.doesNotMatch(output, /error while building|crashed/);
    // It is the running one: a next launch hands over to it and ends.
    const next = spawnSync(binary, [], { env, timeout: 60_000 });
    assert.equal(next.status, 0, next.stderr?.toString());
    assert.equal(app.exitCode, null, 'the first launch runs on');
  } finally {
    ending.child.kill('SIGKILL');
    app.kill('SIGTERM');
    await eventually(() => hasEnded(app), 'the application ended', 60_000);
  }
});
