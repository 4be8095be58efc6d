// The executable under the shell's launch contract.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { TOKEN } from './helpers.mjs';

const BIN = fileURLToPath(new URL('../quillomast-server', import.meta.url));

// Starts the executable on port 0 and resolves with the port from its first log line.
function launch(args = ['--host', '127.0.0.1', '--port', '0'], env = {}) {
  const child = spawn(BIN, args, {
    env: { ...process.env, FENNIMOR_API_TOKEN: TOKEN, DEV_AGENT_PARENT_POLL_MS: '20', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = once(child, 'exit').then(([code]) => code);
  const listening = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = stdout.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/);
      if (m) resolve(Number(m[1]));
    });
    exited.then((code) => reject(new Error(`exited with ${code}: ${stderr}`)));
  });
  return { child, listening, exited, output: () => ({ stdout, stderr }) };
}

test('listens on the given host and port and checks the token on every request', async (t) => {
  const run = launch();
  t.after(() => run.child.kill());
  const port = await run.listening;
  const url = `http://127.0.0.1:${port}/v1/health`;
  const cases = [
    { headers: {}, status: 401 },
    { headers: { 'X-Quillomast-Token': 'wrong' }, status: 401 },
    { headers: { 'X-Quillomast-Token': TOKEN }, status: 200 },
  ];
  for (const c of cases) {
    const res = await fetch(url, { headers: c.headers });
    assert.equal(res.status, c.status, JSON.stringify(c.headers));
    const body = await res.json();
    if (c.status === 200) assert.equal(typeof body.model, 'string');
    else assert.equal(body.ok, false);
  }
  assert.match(run.output().stdout, /\[quillomast-server\] listening/);
});

test('exits by itself once the parent process is gone', async (t) => {
  const parent = spawn('sleep', ['60'], { stdio: 'ignore' });
  t.after(() => parent.kill());
  const run = launch(undefined, { FENNIMOR_EXIT_WITH_PARENT: '1', FENNIMOR_PARENT_PID: String(parent.pid) });
  t.after(() => run.child.kill());
  await run.listening;
  parent.kill();
  assert.equal(await run.exited, 0);
  assert.match(run.output().stdout, /parent \d+ is gone/);
});

test('keeps running while the parent lives, without the exit-with-parent flag too', async (t) => {
  const parent = spawn('sleep', ['60'], { stdio: 'ignore' });
  t.after(() => parent.kill());
  const watched = launch(undefined, { FENNIMOR_EXIT_WITH_PARENT: '1', FENNIMOR_PARENT_PID: String(parent.pid) });
  const unwatched = launch(undefined, { FENNIMOR_EXIT_WITH_PARENT: '0', FENNIMOR_PARENT_PID: '999999999' });
  t.after(() => { watched.child.kill(); unwatched.child.kill(); });
  const ports = await Promise.all([watched.listening, unwatched.listening]);
  // Several poll intervals pass while both answer.
  for (let i = 0; i < 5; i++) {
    for (const port of ports) {
      const res = await fetch(`http://127.0.0.1:${port}/v1/health`, { headers: { 'X-Quillomast-Token': TOKEN } });
      assert.equal(res.status, 200);
    }
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.equal(watched.child.exitCode, null);
  assert.equal(unwatched.child.exitCode, null);
});

test('refuses bad command lines and a parent id that is not there', async () => {
  const cases = [
    { args: ['--host', '127.0.0.1', '--port', 'eighty'], env: {}, code: 2, err: /invalid port/ },
    { args: ['--bogus'], env: {}, code: 2, err: /unknown argument/ },
    { args: ['--port'], env: {}, code: 2, err: /missing value/ },
    { args: ['--port', '0'], env: { FENNIMOR_EXIT_WITH_PARENT: '1', FENNIMOR_PARENT_PID: '' }, code: 2, err: /FENNIMOR_PARENT_PID/ },
  ];
  for (const c of cases) {
    const run = launch(c.args, c.env);
    run.listening.catch(() => {});
    assert.equal(await run.exited, c.code, c.args.join(' '));
    assert.match(run.output().stderr, c.err);
  }
});

test('a port already in use ends the process with status 1', async (t) => {
  const first = launch();
  t.after(() => first.child.kill());
  const port = await first.listening;
  const second = launch(['--host', '127.0.0.1', '--port', String(port)]);
  second.listening.catch(() => {});
  assert.equal(await second.exited, 1);
  assert.match(second.output().stderr, /failed to listen/);
});
