// Start-up to first paint and to the user's conversations on screen, split by stage, and idle
// memory (PSS) of the shell against a bare WebKitGTK window, and the web process's JS heap as
// JavaScriptCore counts it, beside the goals the shell is held to. The shell runs twice per round:
// with the picture its last window left (as every start but the very first) and without one.
// With a speech model, each shell run with a picture then dictates once and is measured again, so
// the speech engine's share shows. Run under a display and a session bus (run.sh sets up both,
// with an unlocked keyring), e.g.:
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
// at the session request itself, so the request is stamped on its way out. Wall-clock ms, read at
// the moment, as the page's time origin and the processes' start times are: the system clock may be
// stepped during a long run, which a time origin taken at node's start would not follow.
let sessionRequestedAt = null;
const realFetch = globalThis.fetch;
globalThis.fetch = (url, init) => {
  if (init?.method === 'POST' && String(url).endsWith('/session')) {
    sessionRequestedAt = Date.now();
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

// When a process started, in wall-clock ms (to the kernel's 10 ms tick): its start in ticks since
// boot, with the boot's wall-clock time from the uptime read now.
const TICKS_PER_SECOND = 100;
function processStartMs(pid) {
  const stat = readOr(`/proc/${pid}/stat`, '');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number(readOr('/proc/uptime', '0').split(' ')[0]);
  if (!Number.isFinite(ticks) || !uptime) return null;
  return Date.now() - uptime * 1000 + (ticks / TICKS_PER_SECOND) * 1000;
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

// The page's own view of its start: its time origin (wall clock), the first contentful paint and
// the shell page's marks (frame, conversations shown, live), each from the time origin; a paint
// WebKit did not report is taken as the frame after two animation frames.
const pageTimesScript = `
  const done = arguments[arguments.length - 1];
  const mark = (name) => performance.getEntriesByName('tenvora:' + name, 'mark')[0]?.startTime ?? null;
  const report = (fallbackPaint) => done({
    origin: performance.timeOrigin,
    paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? fallbackPaint,
    frame: mark('frame'), conversations: mark('conversations'), live: mark('live'),
  });
  if (performance.getEntriesByName('first-contentful-paint').length) report(null);
  else requestAnimationFrame(() => requestAnimationFrame(() => report(performance.now())));`;
const LIVE_SCRIPT = `return performance.getEntriesByName('tenvora:live', 'mark').length > 0`;

// The stages of one start, in ms from the end of the one before, and the totals from the launch.
function stagesOf(requested, shellStart, webStart, page) {
  const paintAt = page.origin + page.paint;
  const shownAt = page.conversations === null ? null : page.origin + Math.max(page.paint, page.conversations);
  return {
    firstPaintMs: paintAt - requested,
    conversationsMs: shownAt === null ? null : shownAt - requested,
    liveMs: page.live === null ? null : page.origin + page.live - requested,
    inPageMs: page.paint,
    launch: shellStart === null ? null : shellStart - requested,
    shell: shellStart === null || webStart === null ? null : webStart - shellStart,
    webProcess: webStart === null ? null : page.origin - webStart,
    pageScript: page.paint,
    firstData: shownAt === null ? null : shownAt - paintAt,
  };
}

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
  // Without a picture: a data folder of its own, where WebKit's storage starts empty.
  const dataDir = subject.picture === false ? fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-bench-data-')) : null;
  const env = {
    JSC_logGC: '2',
    ...(dataDir ? { XDG_DATA_HOME: dataDir } : {}),
    ...(subject.app
      ? {
          FENNIMOR_STATE_DIR: stateDir,
          FENNIMOR_SERVER_BIN: options.server,
          ...(subject.memory ? speechSetup(options, stateDir, sound) : {}),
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
    const requested = sessionRequestedAt;
    while (subject.app && !(await app.exec(LIVE_SCRIPT))) {
      if (Date.now() > deadline) throw new Error(`${subject.label}: the first screen never went live`);
      await sleep(5);
    }
    const page = await app.execAsync(pageTimesScript);
    const roots = pidsOf(subject.binary);
    if (roots.length !== 1) {
      throw new Error(`${subject.label}: expected one process, found [${roots.join(', ')}]`);
    }
    pids = [roots[0]];
    const webPid = descendants(roots[0]).find((pid) => exeName(pid).startsWith('WebKitWebProcess'));
    const stages = stagesOf(requested, processStartMs(roots[0]), webPid ? processStartMs(webPid) : null, page);
    if (!subject.memory) return { ...stages, processes: [], total: 0, threads: threadCount(roots[0]) };

    await sleep(options.idleMs);
    const memory = measureTree(roots[0]);
    pids = memory.processes.map((p) => p.pid);
    const byMapping = { main: pssByMapping(roots[0]), web: webPid ? pssByMapping(webPid) : null };
    const threads = threadCount(roots[0]);
    let dictated = null;
    if (subject.app && sound) {
      await dictateOnce(app, sound, sentence);
      await sleep(options.idleMs);
      dictated = { main: pssKb(roots[0]), threads: threadCount(roots[0]), byMapping: pssByMapping(roots[0]) };
    }
    return { ...stages, ...memory, byMapping, threads, dictated, jsHeap: jsHeapKb(app.output()) };
  } finally {
    const left = await stop(app, pids);
    if (left.length) console.log(`  (${subject.label}: had to kill ${left.join(', ')})`);
    for (const dir of [stateDir, dataDir]) if (dir) fs.rmSync(dir, { recursive: true, force: true });
  }
}

function median(values) {
  const known = values.filter((v) => v !== null && v !== undefined);
  if (known.length === 0) return null;
  const sorted = [...known].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const mib = (kb) => (kb === null ? '-' : (kb / 1024).toFixed(1));
const ms = (v) => (v === null ? '-' : v.toFixed(0));

function printRun(label, i, r) {
  console.log(
    `${label} run ${i + 1}: first paint ${ms(r.firstPaintMs)} ms (in page ${ms(r.inPageMs)} ms)` +
      (r.conversationsMs === null ? '' : `, conversations ${ms(r.conversationsMs)} ms, live ${ms(r.liveMs)} ms`) +
      (r.processes.length ? `; PSS total ${mib(r.total)} MiB` : '') +
      (r.jsHeap === undefined ? '' : `; JS heap ${r.jsHeap === null ? 'no collection' : `${mib(r.jsHeap)} MiB`}`) +
      `; ${r.threads} threads` +
      (r.dictated ? `; after one dictation ${mib(r.dictated.main)} MiB, ${r.dictated.threads} threads` : ''),
  );
  for (const p of r.processes) {
    const pss = p.pss === null ? 'gone' : `${mib(p.pss)} MiB`;
    console.log(`    ${p.kind.padEnd(8)} ${String(p.pid).padStart(7)} ${p.name.padEnd(22)} ${pss}`);
  }
}

// Where the time to the first screen goes: each stage's median (so the stages need not add up).
const STAGES = [
  ['launch (driver, exec, linking)', (r) => r.launch],
  ['shell start (to the web process)', (r) => r.shell],
  ['web process (to its page)', (r) => r.webProcess],
  ['page script (to the first paint)', (r) => r.pageScript],
  ['first data (paint to conversations)', (r) => r.firstData],
  ['  first paint (total)', (r) => r.firstPaintMs],
  ['  conversations shown (total)', (r) => r.conversationsMs],
  ['  live first screen (total)', (r) => r.liveMs],
];

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const subjects = [
    { key: 'shell', label: 'shell      ', binary: options.app, app: true, picture: true, memory: true },
    { key: 'fresh', label: 'shell, new ', binary: options.app, app: true, picture: false, memory: false },
    { key: 'bare', label: 'bare       ', binary: options.bare, app: false, memory: true },
  ];
  const results = { shell: [], fresh: [], bare: [] };
  console.log(`Runs: ${options.runs} per subject, idle ${options.idleMs} ms before measuring memory`);
  console.log(`shell: ${options.app}\nbare:  ${options.bare}`);
  console.log(`speech model: ${options.speechModel ?? '(none: no dictation)'}`);
  console.log(`load average before: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}\n`);
  const sound = options.speechModel ? await startSoundServer() : null;
  const sentence = sound?.speak('Please add the quarterly numbers to the report.');
  // Alternating keeps drift of the machine (caches, other load) from favouring one subject. One
  // start first, not counted, leaves the picture that every later start of the shell finds.
  try {
    await runOnce({ ...subjects[0], memory: false }, options, sound, sentence);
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
  console.log(`load average after: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const dictated = results.shell.every((r) => r.dictated);
  const width = 40;
  const bareFirstPaint = median(results.bare.map((r) => r.firstPaintMs));

  console.log(`\nThe way to the first screen, ms (medians of ${options.runs} runs; the shell with the last window's picture, then without)`);
  console.log(`${''.padEnd(width)}${'shell'.padStart(10)}${'new'.padStart(10)}${'bare'.padStart(10)}`);
  for (const [name, pick] of STAGES) {
    const cells = ['shell', 'fresh', 'bare'].map((key) => ms(median(results[key].map(pick))).padStart(10));
    console.log(`${name.padEnd(width)}${cells.join('')}`);
  }

  // Each row: name, the figure of a run, its format, and the goal on the shell/bare ratio (if any).
  const rows = [
    ['first paint (ms)', (r) => r.firstPaintMs, ms, 1.15],
    ['  in page (ms)', (r) => r.inPageMs, ms],
    ['main process PSS (MiB)', (r) => r.main, mib, 1.1],
    ['main process threads', (r) => r.threads, String],
    ['WebKitWebProcess PSS (MiB)', (r) => r.web, mib],
    ['WebKitNetworkProcess PSS (MiB)', (r) => r.network, mib],
    ['total PSS (MiB)', (r) => r.total, mib, 1.25],
    ['  web process JS heap (MiB)', (r) => r.jsHeap ?? 0, mib],
  ];
  console.log(`\nMedians of ${options.runs} runs`);
  console.log(
    `${''.padEnd(width)}${'shell'.padStart(10)}${'bare'.padStart(10)}${'shell/bare'.padStart(12)}  goal`,
  );
  const line = (name, shell, bare, format, goal) => {
    const ratio = bare > 0 && shell !== null ? shell / bare : null;
    const verdict = goal === undefined ? '' : `<= ${goal.toFixed(2)}: ${ratio !== null && ratio <= goal ? 'met' : 'NOT met'}`;
    console.log(
      `${name.padEnd(width)}${format(shell).padStart(10)}${format(bare).padStart(10)}` +
        `${(ratio === null ? 'n/a' : ratio.toFixed(2)).padStart(12)}  ${verdict}`,
    );
  };
  for (const [name, pick, format, goal] of rows) {
    line(name, median(results.shell.map(pick)), median(results.bare.map(pick)), format, goal);
  }
  // The user's conversations on screen, beside the bare window's first paint.
  line('conversations shown (ms)', median(results.shell.map((r) => r.conversationsMs)), bareFirstPaint, ms, 1.5);
  line('  without a picture (ms)', median(results.fresh.map((r) => r.conversationsMs)), bareFirstPaint, ms);
  line('first paint without a picture (ms)', median(results.fresh.map((r) => r.firstPaintMs)), bareFirstPaint, ms);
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
