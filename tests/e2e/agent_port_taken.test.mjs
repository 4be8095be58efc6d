// Another program takes the agent server's port between the shell's probe and the server's own
// bind: the shell sees the listener is not its child's, says the agent server failed to start,
// and neither the page nor anything else sends the token (or any request) to that listener.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { eventually } from './lib/desktop.mjs';
import { startAttachedApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');

test('a listener of another program on the port gets no token and counts as a failed start', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-port-'));
  const requests = path.join(root, 'requests.log');
  const ready = path.join(root, 'ready');
  const pidFile = path.join(root, 'foreign.pid');
  // The foreign listener answers as an agent server would and writes down what it was sent.
  const foreign = path.join(root, 'foreign.mjs');
  fs.writeFileSync(
    foreign,
    `import http from 'node:http';
     import fs from 'node:fs';
     const [port, log, ready, pidFile] = process.argv.slice(2);
     fs.writeFileSync(pidFile, String(process.pid));
     http.createServer((req, res) => {
       fs.appendFileSync(log, JSON.stringify({ url: req.url, headers: req.headers }) + '\\n');
       res.setHeader('access-control-allow-origin', '*');
       res.setHeader('access-control-allow-headers', '*');
       res.end('{"status":"ok"}');
     }).listen(Number(port), '127.0.0.1', () => fs.writeFileSync(ready, ''));`,
  );
  // Started as the agent server: takes the port for the foreign program, then runs the real
  // server, which finds it taken.
  const launcher = path.join(root, 'quillomast-server');
  fs.writeFileSync(
    launcher,
    `#!/bin/sh\nnode '${foreign}' "$4" '${requests}' '${ready}' '${pidFile}' </dev/null >/dev/null 2>&1 &\n` +
      `while [ ! -e '${ready}' ]; do sleep 0.02; done\nexec '${devServer}' "$@"\n`,
    { mode: 0o755 },
  );
  const app = await startAttachedApp({ binary, env: { FENNIMOR_STATE_DIR: path.join(root, 'state'), FENNIMOR_SERVER_BIN: launcher } });
  try {
    await app.waitForPage();
    await eventually(() => /failed to start server sidecar: port \d+ is held by another program/.test(app.output()), 'the failure line');
    // The page still works, with an address where nothing answers.
    assert.deepEqual(await app.invoke('get_app_version', {}), { ok: true, value: '0.1.15' });
    assert.equal(await app.exec('return window.__FENNIMOR_HTTP__'), 'http://127.0.0.1:0');
    // The page asks for the agent server's health every half second from its start: after three
    // seconds several would have reached the listener.
    await app.waitFor('return performance.now() > 3000', 'the page at work for a while');
    const sent = fs.existsSync(requests) ? fs.readFileSync(requests, 'utf8').split('\n').filter(Boolean) : [];
    assert.deepEqual(sent, [], 'the foreign listener was sent nothing');
  } finally {
    await app.quit();
    if (fs.existsSync(pidFile)) {
      try {
        process.kill(Number(fs.readFileSync(pidFile, 'utf8')), 'SIGKILL');
      } catch {
        // ended already
      }
    }
    fs.rmSync(root, { recursive: true, force: true });
  }
});
