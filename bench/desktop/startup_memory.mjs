// Start-up to first paint and idle memory (PSS) of the shell against a bare WebKitGTK window, and
// the web process's JS heap as JavaScriptCore counts it, beside the goals the shell is held to.
// With a speech model, each shell run then dictates once and is measured again, so the speech
// engine's share shows. Run under a display and a session bus (run.sh sets up both, with an
// unlocked keyring), e.g.:
//   ./run.sh node startup_memory.mjs --app build/src/desktop/tenvora \
//       --bare build/bench/desktop/bench_bare_webview [--runs 5] [--idle-ms 2000] \
//       [--speech-model build/tools/speech-test-model/ggml-speech-test.bin]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { createHash } from 'node:crypto';
import { startSoundServer } from '../../tests/e2e/lib/sound.mjs';
import { startApp } from '../../tests/e2e/lib/webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

function parseArgs(argv) {
  const options = {
    app: null,
    bare: null,
    runs: 5,
    idleMs: 2000,
    server: path.resolve(here, '../../tools/dev-agent-server/quillomast-server'),
    speechModel: null,
  };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--app': options.app = path.resolve(value); i++; break;
      case '--bare': options.bare = path.resolve(value); i++; break;
      case '--runs': options.runs = Number(value); i++; break;
      case '--idle-ms': options.idleMs = Number(value); i++; break;
      case '--server': options.server = path.resolve(value); i++; break;
      case '--speech-model': options.speechModel = path.resolve(value); i++; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!options.app || !options.bare) throw new Error('--app and --bare are required');
  if (!Number.isInteger(options.runs) || options.runs < 1) throw new Error('--runs must be >= 1');
  for (const file of [options.app, options.bare, options.server]) {
    fs.accessSync(file, fs.constants.X_OK);
  }
  if (options.speechModel) fs.accessSync(options.speechModel, fs.constants.R_OK);
  return options;
}

// startApp spawns WebKitWebDriver and polls it before creating the session; the clock must start
// at the session request itself, so the request is stamped on its way out.
let sessionRequestedAt = null;
const realFetch = globalThis.fetch;
globalThis.fetch = (url, init) => {
  if (init?.method === 'POST' && String(url).endsWith('/session')) {
    sessionRequestedAt = performance.now();
  }
  return realFetch(url, init);
};

function escapeRegex(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function pidsOf(binary) {
  const result = spawnSync('pgrep', ['-f', `^${escapeRegex(binary)} --automation`]);
  return result.stdout.toString().split('\n').filter(Boolean).map(Number);
}

function readOr(file, fallback) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return fallback;
  }
}

function children(pid) {
  let tasks;
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  const out = new Set();
  for (const task of tasks) {
    for (const child of readOr(`/proc/${pid}/task/${task}/children`, '').split(/\s+/)) {
      if (child) out.add(Number(child));
    }
  }
  return [...out];
}

function descendants(pid) {
  const out = [];
  for (const child of children(pid)) out.push(child, ...descendants(child));
  return out;
}

function threadCount(pid) {
  const match = /^Threads:\s+(\d+)$/m.exec(readOr(`/proc/${pid}/status`, ''));
  return match ? Number(match[1]) : null;
}

// kB, or null when the process is gone.
function pssKb(pid) {
  const match = /^Pss:\s+(\d+) kB$/m.exec(readOr(`/proc/${pid}/smaps_rollup`, ''));
  return match ? Number(match[1]) : null;
}

// A process's PSS by where its pages come from, to show which part the shell and its page add: the
// shell's own binary (code and the embedded assets), anonymous memory (heaps, stacks, the page's
// DOM and JS), shared memory with the other WebKit processes, Mesa's software rendering, libraries.
const mappingGroups = [
  ['anonymous (heaps, stacks)', (name) => name === '' || name.startsWith('[')],
  ['own executable', (name, exe) => name === exe],
  ['shared memory', (name) => /^\/(memfd:|SYSV|dev\/shm\/)/.test(name)],
  ['Mesa and LLVM (rendering)', (name) => /(libLLVM|\/dri\/|libgallium|_mesa\.so|libglapi)/.test(name)],
  ['WebKit and JavaScriptCore', (name) => /lib(webkit2gtk|javascriptcoregtk)/.test(name)],
  ['GTK, GDK and GLib', (name) => /lib(gtk|gdk|glib|gio|gobject|pango|cairo|harfbuzz)/.test(name)],
  ['speech engine (whisper, BLAS, PulseAudio)', (name) => /lib(vyx_stt_|openblas|gfortran|quadmath|pulse)/.test(name)],
  ['other libraries', (name) => /\.so(\.|$)/.test(name)],
  ['other files', () => true],
];

function pssByMapping(pid) {
  let exe = '';
  try {
    exe = fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    // Gone: every group stays at zero.
  }
  const totals = new Map(mappingGroups.map(([label]) => [label, 0]));
  let group = null;
  for (const line of readOr(`/proc/${pid}/smaps`, '').split('\n')) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      const name = header[1].trim();
      group = mappingGroups.find(([, test]) => test(name, exe))[0];
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB$/.exec(line);
    if (pss && group) totals.set(group, totals.get(group) + Number(pss[1]));
  }
  return totals;
}

function exeName(pid) {
  try {
    return path.basename(fs.readlinkSync(`/proc/${pid}/exe`));
  } catch {
    return readOr(`/proc/${pid}/comm`, '?').trim();
  }
}

function cmdline(pid) {
  return readOr(`/proc/${pid}/cmdline`, '').split('\0').join(' ').trim();
}

// The subject's process, its WebKit children and, apart, the agent server with its own children.
function measureTree(rootPid) {
  const processes = [{ pid: rootPid, kind: 'main', name: exeName(rootPid), pss: pssKb(rootPid) }];
  const agentTree = new Set();
  for (const child of children(rootPid)) {
    if (cmdline(child).includes('quillomast-server')) {
      agentTree.add(child);
      for (const d of descendants(child)) agentTree.add(d);
    }
  }
  for (const pid of descendants(rootPid)) {
    const name = exeName(pid);
    let kind = 'other';
    if (agentTree.has(pid)) kind = 'agent';
    else if (name.startsWith('WebKitWebProcess')) kind = 'web';
    else if (name.startsWith('WebKitNetworkProcess')) kind = 'network';
    processes.push({ pid, kind, name, pss: pssKb(pid) });
  }
  const sum = (kinds) =>
    processes.filter((p) => kinds.includes(p.kind)).reduce((s, p) => s + (p.pss ?? 0), 0);
  return {
    processes,
    main: sum(['main']),
    web: sum(['web']),
    network: sum(['network']),
    agent: sum(['agent']),
    other: sum(['other']),
    total: sum(['main', 'web', 'network']),
  };
}

// JavaScriptCore logs each collection when JSC_logGC is set ("[GC<heap>: START M 5429kb => …"), the
// number being the heap's capacity as the collection starts. The last one of each heap, summed, is the
// page's JS heap after its load; null when no collection ran.
function jsHeapKb(log) {
  const last = new Map();
  for (const match of log.matchAll(/\[GC<(0x[0-9a-f]+)>: START \S+ (\d+)kb/g)) last.set(match[1], Number(match[2]));
  return last.size ? [...last.values()].reduce((sum, kb) => sum + kb, 0) : null;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Ends the session, then makes sure nothing the run started outlives it, so that the next run
// (and the shell's single-instance guard) starts from nothing.
async function stop(app, pids) {
  await app.quit();
  const deadline = Date.now() + 5000;
  while (pids.some(alive) && Date.now() < deadline) await sleep(50);
  const left = pids.filter(alive);
  for (const [signal, wait] of [['SIGTERM', 2000], ['SIGKILL', 1000]]) {
    const still = left.filter(alive);
    if (still.length === 0) break;
    for (const pid of still) {
      try {
        process.kill(pid, signal);
      } catch {
        // Already gone.
      }
    }
    await sleep(wait);
  }
  return left;
}

const firstPaintScript = `
  const done = arguments[arguments.length - 1];
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())));`;

// The shell's environment and state folder for one dictation: the model installed where the
// engine looks for it (verified through its command), and the test's own sound server.
function speechSetup(options, stateDir, sound) {
  if (!options.speechModel || !sound) return {};
  const bytes = fs.readFileSync(options.speechModel);
  fs.mkdirSync(path.join(stateDir, 'models'), { recursive: true });
  fs.writeFileSync(path.join(stateDir, 'models', 'ggml-base.en.bin'), bytes);
  return {
    PULSE_SERVER: sound.pulseServer,
    TENVORA_TEST_SPEECH_MODEL_URL: 'https://localhost:9/models/ggml-base.en.bin',
    TENVORA_TEST_SPEECH_MODEL_SHA256: createHash('sha256').update(bytes).digest('hex'),
    TENVORA_TEST_SPEECH_MODEL_BYTES: String(bytes.length),
  };
}

async function dictateOnce(app, sound, sentence) {
  for (const command of ['verify_dictation_model', 'start_dictation']) {
    const answer = await app.invoke(command, {});
    if (!answer.ok) throw new Error(`${command}: ${answer.text}`);
  }
  await sound.play(sentence);
  const text = await app.invoke('stop_dictation', {});
  if (!text.ok) throw new Error(`stop_dictation: ${text.text}`);
}

async function runOnce(subject, options, sound, sentence) {
  const stateDir = subject.app ? fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-bench-')) : null;
  const env = {
    JSC_logGC: '2',
    ...(subject.app
      ? {
          FENNIMOR_STATE_DIR: stateDir,
          FENNIMOR_SERVER_BIN: options.server,
          ...speechSetup(options, stateDir, sound),
        }
      : {}),
  };
  sessionRequestedAt = null;
  const app = await startApp({ binary: subject.binary, env });
  let pids = [];
  try {
    const deadline = Date.now() + 30000;
    while (!(await app.exec('return document.readyState === "complete"'))) {
      if (Date.now() > deadline) throw new Error(`${subject.label}: page never completed`);
      await sleep(5);
    }
    const inPageMs = await app.execAsync(firstPaintScript);
    const firstPaintMs = performance.now() - sessionRequestedAt;

    await sleep(options.idleMs);
    const roots = pidsOf(subject.binary);
    if (roots.length !== 1) {
      throw new Error(`${subject.label}: expected one process, found [${roots.join(', ')}]`);
    }
    const memory = measureTree(roots[0]);
    pids = memory.processes.map((p) => p.pid);
    const webPid = memory.processes.find((p) => p.kind === 'web')?.pid;
    const byMapping = { main: pssByMapping(roots[0]), web: webPid ? pssByMapping(webPid) : null };
    const threads = threadCount(roots[0]);
    let dictated = null;
    if (subject.app && sound) {
      await dictateOnce(app, sound, sentence);
      await sleep(options.idleMs);
      dictated = { main: pssKb(roots[0]), threads: threadCount(roots[0]), byMapping: pssByMapping(roots[0]) };
    }
    return { firstPaintMs, inPageMs, ...memory, byMapping, threads, dictated, jsHeap: jsHeapKb(app.output()) };
  } finally {
    const left = await stop(app, pids);
    if (left.length) console.log(`  (${subject.label}: had to kill ${left.join(', ')})`);
    if (stateDir) fs.rmSync(stateDir, { recursive: true, force: true });
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const mib = (kb) => (kb / 1024).toFixed(1);
const ms = (v) => v.toFixed(0);

function printRun(label, i, r) {
  console.log(
    `${label} run ${i + 1}: first paint ${ms(r.firstPaintMs)} ms ` +
      `(in page ${ms(r.inPageMs)} ms); PSS total ${mib(r.total)} MiB; ` +
      `JS heap ${r.jsHeap === null ? 'no collection' : `${mib(r.jsHeap)} MiB`}; ` +
      `${r.threads} threads` +
      (r.dictated ? `; after one dictation ${mib(r.dictated.main)} MiB, ${r.dictated.threads} threads` : ''),
  );
  for (const p of r.processes) {
    const pss = p.pss === null ? 'gone' : `${mib(p.pss)} MiB`;
    console.log(`    ${p.kind.padEnd(8)} ${String(p.pid).padStart(7)} ${p.name.padEnd(22)} ${pss}`);
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const subjects = [
    { key: 'shell', label: 'shell', binary: options.app, app: true },
    { key: 'bare', label: 'bare ', binary: options.bare, app: false },
  ];
  const results = { shell: [], bare: [] };
  console.log(`Runs: ${options.runs} per subject, idle ${options.idleMs} ms before measuring memory`);
  console.log(`shell: ${options.app}\nbare:  ${options.bare}`);
  console.log(`speech model: ${options.speechModel ?? '(none: no dictation)'}\n`);
  const sound = options.speechModel ? await startSoundServer() : null;
  const sentence = sound?.speak('Please add the quarterly numbers to the report.');
  // Alternating keeps drift of the machine (caches, other load) from favouring one subject.
  try {
    for (let i = 0; i < options.runs; i++) {
      for (const subject of subjects) {
        const result = await runOnce(subject, options, sound, sentence);
        results[subject.key].push(result);
        printRun(subject.label, i, result);
      }
    }
  } finally {
    sound?.stop();
  }
  const dictated = results.shell.every((r) => r.dictated);

  // Each row: name, the figure of a run, its format, and the goal on the shell/bare ratio (if any).
  const rows = [
    ['first paint (ms)', (r) => r.firstPaintMs, ms, 1.2],
    ['  in page (ms)', (r) => r.inPageMs, ms],
    ['main process PSS (MiB)', (r) => r.main, mib, 1.1],
    ['main process threads', (r) => r.threads, String],
    ['WebKitWebProcess PSS (MiB)', (r) => r.web, mib],
    ['WebKitNetworkProcess PSS (MiB)', (r) => r.network, mib],
    ['total PSS (MiB)', (r) => r.total, mib, 1.25],
    ['  web process JS heap (MiB)', (r) => r.jsHeap ?? 0, mib],
  ];
  const width = 32;
  console.log(`\nMedians of ${options.runs} runs`);
  console.log(
    `${''.padEnd(width)}${'shell'.padStart(10)}${'bare'.padStart(10)}${'shell/bare'.padStart(12)}  goal`,
  );
  for (const [name, pick, format, goal] of rows) {
    const shell = median(results.shell.map(pick));
    const bare = median(results.bare.map(pick));
    const ratio = bare > 0 ? shell / bare : null;
    const verdict = goal === undefined ? '' : `<= ${goal.toFixed(2)}: ${ratio !== null && ratio <= goal ? 'met' : 'NOT met'}`;
    console.log(
      `${name.padEnd(width)}${format(shell).padStart(10)}${format(bare).padStart(10)}` +
        `${(ratio === null ? 'n/a' : ratio.toFixed(2)).padStart(12)}  ${verdict}`,
    );
  }
  if (dictated) {
    console.log(`${'shell after one dictation:'.padEnd(width)}`);
    console.log(`${'  main process PSS (MiB)'.padEnd(width)}${mib(median(results.shell.map((r) => r.dictated.main))).padStart(10)}`);
    console.log(`${'  main process threads'.padEnd(width)}${String(median(results.shell.map((r) => r.dictated.threads))).padStart(10)}`);
  }
  const agent = median(results.shell.map((r) => r.agent));
  console.log(`${'agent server PSS (MiB)'.padEnd(width)}${mib(agent).padStart(10)}` +
    '   (node child of the shell, not in its total)');
  for (const process of ['main', 'web']) {
    const after = dictated && process === 'main';
    console.log(`\n${process} process PSS by mapping (MiB, medians)`);
    console.log(`${''.padEnd(width)}${'shell'.padStart(10)}${'bare'.padStart(10)}${after ? '  shell after one dictation' : ''}`);
    const pick = (r, label) => r.byMapping[process]?.get(label) ?? 0;
    for (const [label] of mappingGroups) {
      const shell = median(results.shell.map((r) => pick(r, label)));
      const bare = median(results.bare.map((r) => pick(r, label)));
      const later = after ? mib(median(results.shell.map((r) => r.dictated.byMapping.get(label) ?? 0))).padStart(10) : '';
      console.log(`  ${label.padEnd(width - 2)}${mib(shell).padStart(10)}${mib(bare).padStart(10)}${later}`);
    }
  }
  const other = median(results.shell.map((r) => r.other));
  if (other > 0) console.log(`${'other children PSS (MiB)'.padEnd(width)}${mib(other).padStart(10)}`);
}

main().catch((err) => {
  console.error(err.stack || String(err));
  process.exit(1);
});
