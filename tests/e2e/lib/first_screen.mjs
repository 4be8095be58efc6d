// One start of the application, watched until its first screen (the session view, the splash
// gone) or a deadline: when each stage was reached, counted from the launch, what the page showed
// on the way (its boot log), and what the shell and WebKit said about the web process. A start that
// missed the deadline also gets the session's processes and, where gdb is installed, the shell's
// threads' stacks. Prints one JSON line. Runs inside a session of its own (run-e2e.sh --in-session), whose
// processes it ends before it exits.
// Usage: node first_screen.mjs <binary> [deadline ms]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { sessionPids } from './processes.mjs';
import { DEV_SERVER } from './tour.mjs';
import { startApp } from './webdriver.mjs';

const [binary, deadlineArg] = process.argv.slice(2);
const deadlineMs = Number(deadlineArg ?? 120_000);

// What the page shows now: its stage on the way to the first screen, the health checks it made.
const PAGE_STATE = `
  const root = document.getElementById('root');
  const splash = document.querySelector('[data-testid=splash]');
  return {
    document: document.readyState,
    mounted: !!root && root.childElementCount > 0,
    splash: splash ? splash.textContent.trim() : null,
    firstScreen: !!document.querySelector('[data-testid=session-view]') && !splash,
    healthChecks: performance.getEntriesByType('resource').filter((r) => r.name.includes('/v1/health')).length,
  };`;

// Lines of the shell's and WebKit's output that speak of the web process or a failure.
const NOTEWORTHY = /web process|WebProcess|unresponsive|crash|terminated|accessib|\[fennimor\]|\[tenvora|critical|error|fail/i;

const started = performance.now();
const since = () => Math.round(performance.now() - started);
const result = { stages: {}, log: [], firstScreenMs: null };
const note = (entry) => {
  const last = result.log.at(-1);
  if (last && last.what === entry.what) last.until = since();
  else result.log.push({ at: since(), ...entry });
};

let app = null;
let output = '';
try {
  app = await startApp({
    binary,
    env: { FENNIMOR_STATE_DIR: fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-load-')), FENNIMOR_SERVER_BIN: DEV_SERVER },
    startLimitMs: deadlineMs,
  });
  result.stages.session = since();
  // A web process that ends before the first screen crashed or was killed: WebKit starts another.
  const webProcesses = new Set();
  const watchWebProcesses = () => {
    const now = new Set(sessionPids('WebKitWebProcess'));
    for (const pid of webProcesses) if (!now.has(pid)) note({ what: `web process ${pid} ended` });
    for (const pid of now) if (!webProcesses.has(pid)) note({ what: `web process ${pid} started` });
    webProcesses.clear();
    for (const pid of now) webProcesses.add(pid);
  };
  while (since() < deadlineMs) {
    watchWebProcesses();
    let state;
    try {
      state = await app.exec(PAGE_STATE);
    } catch (error) {
      note({ what: `script failed: ${String(error.message).slice(0, 200)}` });
      await sleep(100);
      continue;
    }
    if (state.mounted) result.stages.mounted ??= since();
    if (state.splash !== null) result.stages.splash ??= since();
    note({ what: state.firstScreen ? 'first screen' : state.splash !== null ? `splash "${state.splash}"` : `document ${state.document}${state.mounted ? ', mounted' : ''}`, healthChecks: state.healthChecks });
    if (state.firstScreen) {
      result.firstScreenMs = result.stages.firstScreen = since();
      break;
    }
    await sleep(100);
  }
  output = app.output();
} catch (error) {
  note({ what: `start failed: ${String(error.message).slice(0, 300)}` });
  output = error.output ?? '';
}
result.output = output.split('\n').filter((line) => NOTEWORTHY.test(line)).slice(-30);

const others = () => sessionPids('.').filter((pid) => Number(pid) !== process.pid && Number(pid) !== process.ppid);
if (result.firstScreenMs == null) {
  const ps = spawnSync('ps', ['-o', 'pid,stat,etime,time,args', '-p', others().join(',') || '1']).stdout.toString();
  result.processes = ps.split('\n').filter(Boolean).map((line) => line.slice(0, 160));
  const shells = sessionPids(`^${binary} --automation`);
  const gdb = spawnSync('sh', ['-c', 'command -v gdb']).status === 0;
  if (gdb) {
    result.stacks = shells.map((pid) =>
      spawnSync('gdb', ['-p', pid, '-batch', '-nx', '-ex', 'thread apply all bt 12'], { timeout: 60_000 })
        .stdout.toString()
        .split('\n')
        .filter((line) => /^(Thread|#)/.test(line))
        .map((line) => line.slice(0, 200)),
    );
  }
}
if (app) await Promise.race([app.quit(), sleep(30_000)]);
for (const pid of others()) {
  try {
    process.kill(Number(pid), 'SIGKILL');
  } catch {
    // Ended meanwhile.
  }
}
process.stdout.write(JSON.stringify(result) + '\n');
process.exit(0);
