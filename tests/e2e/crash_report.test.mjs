// What a crash of the real application leaves behind. A test build's crashing command ends the
// process with a fault in a task: the report (standard error and a file in the state directory's
// logs) names the signal, the thread and the function; the process still ends by that signal; the
// agent server goes with it; the next start says where the report is.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { agentServerPids, eventually } from './lib/desktop.mjs';
import { startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const recorder = path.resolve('./lib/exit-recorder.sh');
const SIGSEGV = 11;

const reportsIn = (logs) => (fs.existsSync(logs) ? fs.readdirSync(logs).filter((n) => /^crash-\d+-\d+\.txt$/.test(n)) : []);

test('a crash writes one report, takes the agent server along, and the next start tells of it', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-crash-'));
  const stateDir = path.join(root, 'state');
  const logs = path.join(stateDir, 'logs');
  const exitFile = path.join(root, 'exit-status');
  const env = { FENNIMOR_STATE_DIR: stateDir, FENNIMOR_SERVER_BIN: devServer };

  const crashing = await startApp({
    binary,
    launcher: recorder,
    env: { ...env, EXIT_STATUS_FILE: exitFile, TENVORA_TEST_CRASHING_COMMAND: 'remote_refresh_pairing' },
  });
  let port;
  try {
    await crashing.waitFor('return document.readyState === "complete" && !!window.__FENNIMOR_HTTP__', 'the page');
    port = /:(\d+)$/.exec(await crashing.exec('return window.__FENNIMOR_HTTP__'))[1];
    await eventually(() => agentServerPids(port).length === 1, 'the agent server');
    // The call never answers: the process ends under it.
    crashing.invoke('remote_refresh_pairing', {}).catch(() => {});
    await eventually(() => fs.existsSync(exitFile), 'the application to end', 60000);
  } finally {
    await crashing.quit();
  }
  assert.equal(Number(fs.readFileSync(exitFile, 'utf8')), 128 + SIGSEGV, 'ended by its fault, as without a report');
  await eventually(() => agentServerPids(port).length === 0, 'the agent server to end with the application');

  const reports = reportsIn(logs);
  assert.equal(reports.length, 1, reports.join(', '));
  const reportPath = path.join(logs, reports[0]);
  const written = fs.readFileSync(reportPath, 'utf8');
  assert.match(written, /^\[tenvora\] crashed: SIGSEGV \(invalid memory access, signal 11\) at address 0x0\n/);
  assert.match(written, /\nthread: tenvora-tasks \(thread id \d+\), process \d+, at \d+ \(Unix seconds\)\nbacktrace:\n {2}#0 /);
  assert.match(written, /#0 0x[0-9a-f]+ in \S*crash_on_purpose\S* at \S*src\/desktop\/commands\/dispatcher\.cpp:\d+\n/);
  assert.equal(fs.readFileSync(path.join(logs, 'last-crash'), 'utf8'), `${reports[0]}\n`);
  // The same report on standard error, with where it was kept.
  const told = crashing.output();
  assert.match(told, /\[tenvora\] crashed: SIGSEGV \(invalid memory access, signal 11\)/);
  assert.match(told, /crash_on_purpose/);
  assert.ok(told.includes(`report: ${reportPath}\n`), told.slice(-3000));

  const next = await startApp({ binary, env });
  try {
    await next.waitFor('return document.readyState === "complete"', 'the page');
    const line = `[tenvora] the last run crashed; its report is ${reportPath}\n`;
    await eventually(() => next.output().includes(line), 'the note of the last crash');
  } finally {
    await next.quit();
  }
  // Read at that start, the report names the function whole.
  assert.match(fs.readFileSync(reportPath, 'utf8'), /in tenvora_desktop::\(anonymous namespace\)::crash_on_purpose\(\) at /);
  assert.ok(!fs.existsSync(path.join(logs, 'last-crash')), 'told once');

  const third = await startApp({ binary, env });
  try {
    await third.waitFor('return document.readyState === "complete"', 'the page');
    assert.doesNotMatch(third.output(), /the last run crashed/);
  } finally {
    await third.quit();
  }
  fs.rmSync(root, { recursive: true, force: true });
});
