#!/usr/bin/env node
// Time from navigation to the first screen in Chromium, the first paint's critical path (the files
// fetched before it, their stored bytes, and its time), and the bytes of the asset table (plain and
// brotli), for the page and for an empty React page built the same way: the page's overhead, beside
// the goals it is held to.
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const webDir = path.join(root, 'web');
const work = path.join(webDir, '.bench');
const RUNS = Number(process.env.BENCH_RUNS ?? 7);

const requireFromWeb = createRequire(path.join(webDir, 'package.json'));
const load = (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);
const { build } = await load('vite');
const harness = await import(pathToFileURL(path.join(webDir, 'tests/browser/harness.mjs')).href);

const EMPTY_HTML = `<!doctype html>
<html lang="en"><head><meta charset="UTF-8" /><title>empty</title>
<script type="module" src="./main.tsx"></script></head><body><div id="root"></div></body></html>`;
const EMPTY_MAIN = `import { createRoot } from 'react-dom/client';
createRoot(document.getElementById('root')!).render(<div data-testid="first-screen">empty</div>);`;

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

// Marks the moment the first screen element appears, measured from navigation start.
function watchFirstScreen() {
  new MutationObserver((_, observer) => {
    if (document.querySelector('[data-testid="first-screen"]')) {
      window.__firstScreenMs = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
}

// The document and every file whose request started before the first contentful paint: what the
// first paint waited for or competed with. Sizes come from the build (what the asset table stores).
function criticalPath() {
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  const fcp = paint ? paint.startTime : performance.now();
  const urls = [location.href, ...performance.getEntriesByType('resource').filter((r) => r.startTime < fcp).map((r) => r.name)];
  return { fcp, paths: urls.map((u) => new URL(u).pathname) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(browser, server, dir, files) {
  const site = await harness.startStatic(dir);
  const screens = [];
  const paints = [];
  let critical = null;
  try {
    for (let run = 0; run < RUNS; run++) {
      const { page, context } = await harness.openPage(browser, server);
      await page.addInitScript(watchFirstScreen);
      await page.goto(`${site.url}/index.html`);
      await page.waitForFunction(() => window.__firstScreenMs !== undefined, null, { timeout: 30_000 });
      screens.push(await page.evaluate(() => window.__firstScreenMs));
      const path = await page.evaluate(criticalPath);
      paints.push(path.fcp);
      critical ??= path.paths;
      await context.close();
    }
  } finally {
    await site.close();
  }
  const fetched = critical.map((p) => (p === '/' ? '/index.html' : p)).filter((p) => files.has(p));
  // The document, its scripts and styles are what the first paint waits for; an image or a font
  // started before it only shares the way, so it is listed apart.
  const onPath = fetched.filter((p) => /\.(html|m?js|css)$/.test(p));
  const alongside = fetched.filter((p) => !onPath.includes(p));
  const bytes = onPath.reduce((sum, p) => ({ plain: sum.plain + files.get(p).plain, stored: sum.stored + files.get(p).stored }), { plain: 0, stored: 0 });
  return { screenMs: median(screens), paintMs: median(paints), critical: { files: onPath, alongside, ...bytes } };
}

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
const ms = (n) => `${n.toFixed(1)} ms`;

rmSync(work, { recursive: true, force: true });
const pageDir = path.join(work, 'page');
const emptyDir = path.join(work, 'empty');
await buildPage(pageDir);
await buildEmpty(emptyDir);
const pageFiles = assetFiles(pageDir);
const emptyFiles = assetFiles(emptyDir);

const [browser, server] = await Promise.all([harness.launchBrowser(), harness.startAgentServer()]);
let pageRun, emptyRun;
try {
  await measure(browser, server, emptyDir, emptyFiles); // warm the browser's caches of the process
  emptyRun = await measure(browser, server, emptyDir, emptyFiles);
  pageRun = await measure(browser, server, pageDir, pageFiles);
} finally {
  await Promise.all([browser.close(), server.close()]);
}

const page = assetTable(pageFiles);
const empty = assetTable(emptyFiles);
const CRITICAL_GOAL_KIB = 300;
const verdict = (ok) => (ok ? 'met' : 'NOT met');
const rows = [
  ['', 'page', 'empty React page', 'overhead', 'ratio', 'goal'],
  [
    `first screen (median of ${RUNS})`,
    ms(pageRun.screenMs),
    ms(emptyRun.screenMs),
    ms(pageRun.screenMs - emptyRun.screenMs),
    (pageRun.screenMs / emptyRun.screenMs).toFixed(2),
    `<= 2.00x: ${verdict(pageRun.screenMs <= 2 * emptyRun.screenMs)}`,
  ],
  ['first paint (median)', ms(pageRun.paintMs), ms(emptyRun.paintMs), ms(pageRun.paintMs - emptyRun.paintMs), (pageRun.paintMs / emptyRun.paintMs).toFixed(2), ''],
  ['critical path, files', String(pageRun.critical.files.length), String(emptyRun.critical.files.length), '', '', ''],
  ['critical path, plain', kib(pageRun.critical.plain), kib(emptyRun.critical.plain), kib(pageRun.critical.plain - emptyRun.critical.plain), (pageRun.critical.plain / emptyRun.critical.plain).toFixed(2), ''],
  [
    'critical path, brotli',
    kib(pageRun.critical.stored),
    kib(emptyRun.critical.stored),
    kib(pageRun.critical.stored - emptyRun.critical.stored),
    (pageRun.critical.stored / emptyRun.critical.stored).toFixed(2),
    `<= ${CRITICAL_GOAL_KIB} KiB: ${verdict(pageRun.critical.stored <= CRITICAL_GOAL_KIB * 1024)}`,
  ],
  ['asset files', String(page.files), String(empty.files), String(page.files - empty.files), '', ''],
  ['asset bytes, plain', kib(page.plain), kib(empty.plain), kib(page.plain - empty.plain), (page.plain / empty.plain).toFixed(2), ''],
  ['asset bytes, brotli', kib(page.stored), kib(empty.stored), kib(page.stored - empty.stored), (page.stored / empty.stored).toFixed(2), ''],
];
const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
for (const row of rows) console.log(row.map((cell, i) => cell.padEnd(widths[i])).join('  '));
console.log('\nThe page\'s critical path (document, scripts and styles requested before its first paint):');
const listFile = (file) => {
  const { plain, stored } = pageFiles.get(file);
  console.log(`  ${file.padEnd(48)} ${kib(plain).padStart(11)} plain ${kib(stored).padStart(11)} brotli`);
};
pageRun.critical.files.forEach(listFile);
if (pageRun.critical.alongside.length) {
  console.log('Fetched alongside it (images, fonts: the paint does not wait for them):');
  pageRun.critical.alongside.forEach(listFile);
}
