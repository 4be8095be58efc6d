#!/usr/bin/env node
// Starts the application N times, one after the other, while every core is kept busy, and prints
// for each start the time from launch to the window's first screen, the stages on the way, and any
// crash or hang of the web process (the shell's and WebKit's lines about it, the page's boot log).
// Each start runs in a session of its own (bus, keyring, virtual display), as the end-to-end files
// do. A slow start passes; one that shows no first screen before the deadline fails the run.
//
// Usage: tests/e2e/start_under_load.mjs [--starts N] [--together P] [--busy B] [--deadline SECONDS]
//        [binary]
// (default: 20 starts one at a time, one busy loop per core, 120 s, the test build's
// build/src/desktop/tenvora). With --together P, P starts run side by side, as the end-to-end
// files do (E2E_JOBS); --busy 0 adds no load.
import { spawn } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const options = { starts: 20, together: 1, deadline: 120, busy: os.availableParallelism(), binary: path.resolve(here, '../../build/src/desktop/tenvora') };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  if (argv[i] === '--starts') options.starts = Number(argv[++i]);
  else if (argv[i] === '--together') options.together = Number(argv[++i]);
  else if (argv[i] === '--deadline') options.deadline = Number(argv[++i]);
  else if (argv[i] === '--busy') options.busy = Number(argv[++i]);
  else if (argv[i] === '--help') {
    console.log('Usage: start_under_load.mjs [--starts N] [--together P] [--busy B] [--deadline SECONDS] [binary]');
    process.exit(0);
  } else options.binary = path.resolve(argv[i]);
}

// The busy loops, for as long as this script runs.
const cores = os.availableParallelism();
const burners = Array.from({ length: options.busy }, () => spawn(process.execPath, ['-e', 'for (;;);'], { stdio: 'ignore' }));
// Each start's session runs in a process group of its own, ended whole if this script is stopped.
const sessions = new Set();
process.on('exit', () => {
  for (const child of burners) child.kill('SIGKILL');
  for (const child of sessions) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // Ended meanwhile.
    }
  }
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(130));

// The lines that tell of the web process ending or hanging.
const WEB_PROCESS = /web process|unresponsive|not responding|crash|terminated|killed|accessib/i;
const seconds = (ms) => (ms == null ? '-' : `${(ms / 1000).toFixed(1)} s`);

function startOnce() {
  return new Promise((resolve) => {
    const watcher = [process.execPath, path.join(here, 'lib/first_screen.mjs'), options.binary, String(options.deadline * 1000)];
    const child = spawn('dbus-run-session', ['--', path.join(here, 'run-e2e.sh'), '--in-session', ...watcher], {
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    sessions.add(child);
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    // The watcher keeps its own deadline; this one only catches a watcher that hangs itself.
    const guard = setTimeout(() => process.kill(-child.pid, 'SIGKILL'), (options.deadline + 180) * 1000);
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      sessions.delete(child);
      clearTimeout(guard);
      const line = stdout.trim().split('\n').at(-1);
      try {
        resolve(JSON.parse(line));
      } catch {
        resolve({ stages: {}, log: [{ at: 0, what: `the watcher gave no result: ${(stderr || stdout).trim().slice(-400)}` }], output: [], firstScreenMs: null });
      }
    };
    child.on('close', finish);
    // A process left in the session may hold the pipes open after the session has ended.
    child.on('exit', () => setTimeout(finish, 5000));
  });
}

console.log(`${options.starts} starts of ${options.binary}`);
console.log(`${options.busy} busy loops on ${cores} cores, ${options.together} start(s) at a time; load average before: ${os.loadavg()[0].toFixed(1)}`);
const times = [];
const failed = [];
function report(n, result) {
  const { stages } = result;
  const checks = result.log.findLast((e) => e.healthChecks !== undefined)?.healthChecks ?? 0;
  const webProcess = result.output.filter((line) => WEB_PROCESS.test(line));
  const label = `start ${String(n).padStart(2)}:`;
  const way = `window ${seconds(stages.session)}, page ${seconds(stages.mounted)}, splash ${seconds(stages.splash)}, ${checks} health checks`;
  if (result.firstScreenMs != null) {
    times.push(result.firstScreenMs);
    console.log(`${label} first screen ${seconds(result.firstScreenMs)} (${way})`);
    for (const entry of result.log.filter((e) => /^web process \d+ ended/.test(e.what))) console.log(`    ${seconds(entry.at)}: ${entry.what}`);
    for (const line of webProcess) console.log(`    output: ${line}`);
  } else {
    failed.push(n);
    console.log(`${label} NO FIRST SCREEN within ${options.deadline} s (${way})`);
    for (const entry of result.log) console.log(`    ${seconds(entry.at)}${entry.until ? ` to ${seconds(entry.until)}` : ''}: ${entry.what}`);
    for (const line of result.output) console.log(`    output: ${line}`);
    for (const line of result.processes ?? []) console.log(`    process: ${line}`);
    for (const stack of result.stacks ?? []) for (const line of stack) console.log(`    stack: ${line}`);
  }
}
let next = 1;
await Promise.all(
  Array.from({ length: Math.max(1, options.together) }, async () => {
    while (next <= options.starts) {
      const n = next++;
      report(n, await startOnce());
    }
  }),
);
times.sort((a, b) => a - b);
const median = times.length ? times[Math.floor(times.length / 2)] : null;
console.log(
  `${options.starts} starts: ${times.length} showed the first screen, ${failed.length} did not${failed.length ? ` (starts ${failed.join(', ')})` : ''}; ` +
    `first screen median ${seconds(median)}, slowest ${seconds(times.at(-1))}; load average after: ${os.loadavg()[0].toFixed(1)}`,
);
process.exit(failed.length ? 1 : 0);
