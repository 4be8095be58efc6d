#!/usr/bin/env node
// The page's start in Chromium beside an empty React page built the same way: when the frame is in
// the document, the first paint, when the user's conversations are shown (from the last window's
// picture, or without one from the agent server's list) and when the live first screen is up, with
// the way there split into document, page script, first paint and first data; the first paint's
// critical path (the files fetched before it, their stored bytes); the bytes of the asset table.
// Runs take turns (empty page, page without a picture, page with one), medians of BENCH_RUNS (7).
// BENCH_COMPARE=<a built page folder> adds that page (another version, say) to the turns.
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const webDir = path.join(root, 'web');
const work = path.join(webDir, '.bench');
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const PICTURE_KEY = 'tenvora:last-screen';

const requireFromWeb = createRequire(path.join(webDir, 'package.json'));
const load = (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);
const { build } = await load('vite');
const harness = await import(pathToFileURL(path.join(webDir, 'tests/browser/harness.mjs')).href);

const EMPTY_HTML = `<!doctype html>
<html lang="en"><head><meta charset="UTF-8" /><title>empty</title>
<script type="module" src="./main.tsx"></script></head><body><div id="root"></div></body></html>`;
const EMPTY_MAIN = `import { createRoot } from 'react-dom/client';
createRoot(document.getElementById('root')!).render(<div className="app" data-testid="first-screen">empty</div>);`;

async function buildPage(outDir) {
  await build({ root: webDir, configFile: path.join(webDir, 'vite.config.ts'), logLevel: 'warn', build: { outDir, emptyOutDir: true } });
}

async function buildEmpty(outDir) {
  const src = path.join(work, 'empty-src');
  mkdirSync(src, { recursive: true });
  writeFileSync(path.join(src, 'index.html'), EMPTY_HTML);
  writeFileSync(path.join(src, 'main.tsx'), EMPTY_MAIN);
  const { default: react } = await load('@vitejs/plugin-react');
  await build({ root: src, configFile: false, base: './', plugins: [react()], logLevel: 'warn', build: { outDir, emptyOutDir: true } });
}

const brotli = (bytes) =>
  zlib.brotliCompressSync(bytes, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_LGWIN]: 22 },
  }).length;

// Every file as the asset table holds it: path from the build folder, plain and stored (brotli) bytes.
function assetFiles(dir) {
  const files = new Map();
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const file = path.join(d, name);
      if (statSync(file).isDirectory()) walk(file);
      else {
        const bytes = readFileSync(file);
        files.set('/' + path.relative(dir, file).split(path.sep).join('/'), { plain: bytes.length, stored: brotli(bytes) });
      }
    }
  };
  walk(dir);
  return files;
}

function assetTable(files) {
  let plain = 0;
  let stored = 0;
  for (const file of files.values()) {
    plain += file.plain;
    stored += file.stored;
  }
  return { files: files.size, plain, stored };
}

// Stamps, from navigation start, the moments the page's frame, its first conversation row and its
// live first screen enter the document (the empty page's one element counts as all three).
function watchScreens() {
  const marks = {};
  window.__marks = marks;
  const stamp = (name, selector) => {
    if (marks[name] === undefined && document.querySelector(selector)) marks[name] = performance.now();
  };
  new MutationObserver((_, observer) => {
    stamp('frame', '.app');
    stamp('rows', '[data-session-id], [data-testid="first-screen"]');
    stamp('live', '[data-testid="first-screen"]');
    if (marks.live !== undefined && marks.rows !== undefined) observer.disconnect();
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-testid'] });
}

// The first contentful paint, the document's arrival and every file whose request started before
// the paint: what the first paint waited for or competed with.
function paintAndPath() {
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  const fcp = paint ? paint.startTime : performance.now();
  const documentEnd = performance.getEntriesByType('navigation')[0]?.responseEnd ?? 0;
  const urls = [location.href, ...performance.getEntriesByType('resource').filter((r) => r.startTime < fcp).map((r) => r.name)];
  return { fcp, documentEnd, paths: urls.map((u) => new URL(u).pathname) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function runOnce(browser, server, site, picture) {
  const { page, context } = await harness.openPage(browser, server);
  try {
    await page.addInitScript(watchScreens);
    if (picture) await page.addInitScript(([key, value]) => localStorage.setItem(key, value), [PICTURE_KEY, picture]);
    await page.goto(`${site.url}/index.html`);
    await page.waitForFunction(() => window.__marks.live !== undefined && window.__marks.rows !== undefined, null, { timeout: 30_000 });
    const marks = await page.evaluate(() => window.__marks);
    const { fcp, documentEnd, paths } = await page.evaluate(paintAndPath);
    const stored = await page.evaluate((key) => localStorage.getItem(key), PICTURE_KEY);
    return { ...marks, fcp, documentEnd, paths, stored };
  } finally {
    await context.close();
  }
}

// The document, its scripts and styles are what the first paint waits for; an image or a font
// started before it only shares the way, so it is listed apart.
function criticalPath(paths, files) {
  const fetched = paths.map((p) => (p === '/' ? '/index.html' : p)).filter((p) => files.has(p));
  const onPath = [...new Set(fetched.filter((p) => /\.(html|m?js|css)$/.test(p)))];
  const alongside = fetched.filter((p) => !onPath.includes(p));
  const bytes = onPath.reduce((sum, p) => ({ plain: sum.plain + files.get(p).plain, stored: sum.stored + files.get(p).stored }), { plain: 0, stored: 0 });
  return { files: onPath, alongside, ...bytes };
}

function summary(runs) {
  const pick = (name) => median(runs.map((r) => r[name]));
  return {
    documentEnd: pick('documentEnd'),
    frame: pick('frame'),
    fcp: pick('fcp'),
    rows: pick('rows'),
    live: pick('live'),
  };
}

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
const ms = (n) => `${n.toFixed(1)} ms`;
const ratio = (a, b) => (a / b).toFixed(2);
const verdict = (ok) => (ok ? 'met' : 'NOT met');

rmSync(work, { recursive: true, force: true });
const pageDir = path.join(work, 'page');
const emptyDir = path.join(work, 'empty');
await buildPage(pageDir);
await buildEmpty(emptyDir);
const pageFiles = assetFiles(pageDir);
const emptyFiles = assetFiles(emptyDir);

const compareDir = process.env.BENCH_COMPARE ? path.resolve(process.env.BENCH_COMPARE) : null;
const compareFiles = compareDir ? assetFiles(compareDir) : null;
const [browser, server, pageSite, emptySite, compareSite] = await Promise.all([
  harness.launchBrowser(),
  harness.startAgentServer(),
  harness.startStatic(pageDir),
  harness.startStatic(emptyDir),
  compareDir ? harness.startStatic(compareDir) : null,
]);
const runs = { empty: [], fresh: [], cached: [], compare: [] };
let picture = null;
try {
  // Warms the browser's process and gives the page its picture, as a window used before has.
  await runOnce(browser, server, emptySite, null);
  for (let attempt = 0; attempt < 5 && !picture; attempt++) picture = (await runOnce(browser, server, pageSite, null)).stored;
  if (!picture) throw new Error('the page kept no picture of its first screen');
  for (let run = 0; run < RUNS; run++) {
    runs.empty.push(await runOnce(browser, server, emptySite, null));
    runs.fresh.push(await runOnce(browser, server, pageSite, null));
    runs.cached.push(await runOnce(browser, server, pageSite, picture));
    if (compareSite) runs.compare.push(await runOnce(browser, server, compareSite, null));
  }
} finally {
  await Promise.all([browser.close(), server.close(), pageSite.close(), emptySite.close(), compareSite?.close()]);
}

const empty = summary(runs.empty);
const fresh = summary(runs.fresh);
const cached = summary(runs.cached);
const pageCritical = criticalPath(runs.cached[0].paths, pageFiles);
const freshCritical = criticalPath(runs.fresh[0].paths, pageFiles);
const emptyCritical = criticalPath(runs.empty[0].paths, emptyFiles);
const CRITICAL_GOAL_KIB = 60;

console.log(`Load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; medians of ${RUNS} runs taking turns\n`);
const rows = [
  ['', 'page, picture', 'page, none', 'empty React', 'ratio pic / none', 'goal'],
  ['conversations shown (first screen)', ms(cached.rows), ms(fresh.rows), ms(empty.rows), `${ratio(cached.rows, empty.rows)} / ${ratio(fresh.rows, empty.rows)}`,
    `<= 1.50 / 2.00: ${verdict(cached.rows <= 1.5 * empty.rows)} / ${verdict(fresh.rows <= 2 * empty.rows)}`],
  ['first paint', ms(cached.fcp), ms(fresh.fcp), ms(empty.fcp), `${ratio(cached.fcp, empty.fcp)} / ${ratio(fresh.fcp, empty.fcp)}`,
    `<= 1.20: ${verdict(Math.max(cached.fcp, fresh.fcp) <= 1.2 * empty.fcp)}`],
  ['live first screen (usable)', ms(cached.live), ms(fresh.live), ms(empty.live), `${ratio(cached.live, empty.live)} / ${ratio(fresh.live, empty.live)}`, ''],
  ['critical path, files', String(pageCritical.files.length), String(freshCritical.files.length), String(emptyCritical.files.length), '', ''],
  ['critical path, plain', kib(pageCritical.plain), kib(freshCritical.plain), kib(emptyCritical.plain), ratio(pageCritical.plain, emptyCritical.plain), ''],
  ['critical path, brotli', kib(pageCritical.stored), kib(freshCritical.stored), kib(emptyCritical.stored), ratio(pageCritical.stored, emptyCritical.stored),
    `<= ${CRITICAL_GOAL_KIB} KiB: ${verdict(Math.max(pageCritical.stored, freshCritical.stored) <= CRITICAL_GOAL_KIB * 1024)}`],
];
const page = assetTable(pageFiles);
const emptyTable = assetTable(emptyFiles);
rows.push(['asset files', String(page.files), '', String(emptyTable.files), '', '']);
rows.push(['asset bytes, plain', kib(page.plain), '', kib(emptyTable.plain), ratio(page.plain, emptyTable.plain), '']);
rows.push(['asset bytes, brotli', kib(page.stored), '', kib(emptyTable.stored), ratio(page.stored, emptyTable.stored), '']);
const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
for (const row of rows) console.log(row.map((cell, i) => cell.padEnd(widths[i])).join('  '));

// Where each start's time goes, stage by stage (medians of each stage's own length).
const stages = (list) => {
  const part = (f) => median(list.map(f));
  return [
    ['document (index.html)', part((r) => r.documentEnd)],
    ['page script (to the frame in the document)', part((r) => r.frame - r.documentEnd)],
    ['first paint (after the frame)', part((r) => r.fcp - r.frame)],
    ['first data (frame to conversations shown)', part((r) => Math.max(0, r.rows - r.frame))],
    ['live (conversations shown to usable)', part((r) => r.live - r.rows)],
  ];
};
console.log('\nThe way to the first screen, ms (medians of each stage)');
const split = { picture: stages(runs.cached), none: stages(runs.fresh), empty: stages(runs.empty) };
console.log(`${''.padEnd(46)}${'picture'.padStart(10)}${'none'.padStart(10)}${'empty'.padStart(10)}`);
split.picture.forEach(([name, value], i) =>
  console.log(`  ${name.padEnd(44)}${value.toFixed(1).padStart(10)}${split.none[i][1].toFixed(1).padStart(10)}${split.empty[i][1].toFixed(1).padStart(10)}`),
);

console.log('\nThe page\'s critical path (document, scripts and styles requested before its first paint):');
const listFile = (file) => {
  const { plain, stored } = pageFiles.get(file);
  console.log(`  ${file.padEnd(48)} ${kib(plain).padStart(11)} plain ${kib(stored).padStart(11)} brotli`);
};
pageCritical.files.forEach(listFile);
if (pageCritical.alongside.length) {
  console.log('Fetched alongside it (images, fonts: the paint does not wait for them):');
  pageCritical.alongside.forEach(listFile);
}

if (compareSite) {
  const other = summary(runs.compare);
  const otherCritical = criticalPath(runs.compare[0].paths, compareFiles);
  console.log(`\nThe page in ${compareDir}, in the same turns (no picture), beside the empty React page:`);
  for (const [name, value] of [['conversations shown', other.rows], ['first paint', other.fcp], ['live first screen', other.live]]) {
    console.log(`  ${name.padEnd(22)} ${ms(value).padStart(10)}  ${ratio(value, name === 'first paint' ? empty.fcp : empty.rows)}x`);
  }
  console.log(`  ${'critical path'.padEnd(22)} ${kib(otherCritical.stored).padStart(10)} brotli in ${otherCritical.files.length} files`);
  console.log(`  ${'assets'.padEnd(22)} ${kib(assetTable(compareFiles).stored).padStart(10)} brotli`);
}
