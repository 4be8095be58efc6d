#!/usr/bin/env node
// Time from navigation to the first screen in Chromium, and the bytes of the asset table (plain and
// brotli), for the page and for an empty React page built the same way: the page's overhead.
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

function assetTable(dir) {
  let plain = 0;
  let stored = 0;
  let files = 0;
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const file = path.join(d, name);
      if (statSync(file).isDirectory()) walk(file);
      else {
        const bytes = readFileSync(file);
        files++;
        plain += bytes.length;
        stored += zlib.brotliCompressSync(bytes, {
          params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_LGWIN]: 22 },
        }).length;
      }
    }
  };
  walk(dir);
  return { files, plain, stored };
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

async function timeFirstScreen(browser, server, dir) {
  const site = await harness.startStatic(dir);
  const times = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      const { page, context } = await harness.openPage(browser, server);
      await page.addInitScript(watchFirstScreen);
      await page.goto(`${site.url}/index.html`);
      await page.waitForFunction(() => window.__firstScreenMs !== undefined, null, { timeout: 30_000 });
      times.push(await page.evaluate(() => window.__firstScreenMs));
      await context.close();
    }
  } finally {
    await site.close();
  }
  return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
}

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

rmSync(work, { recursive: true, force: true });
const pageDir = path.join(work, 'page');
const emptyDir = path.join(work, 'empty');
await buildPage(pageDir);
await buildEmpty(emptyDir);

const [browser, server] = await Promise.all([harness.launchBrowser(), harness.startAgentServer()]);
let pageMs, emptyMs;
try {
  await timeFirstScreen(browser, server, emptyDir); // warm the browser's caches of the process
  emptyMs = await timeFirstScreen(browser, server, emptyDir);
  pageMs = await timeFirstScreen(browser, server, pageDir);
} finally {
  await Promise.all([browser.close(), server.close()]);
}

const page = assetTable(pageDir);
const empty = assetTable(emptyDir);
const rows = [
  ['', 'page', 'empty React page', 'overhead', 'ratio'],
  ['first screen (median of ' + RUNS + ')', `${pageMs.toFixed(1)} ms`, `${emptyMs.toFixed(1)} ms`, `${(pageMs - emptyMs).toFixed(1)} ms`, (pageMs / emptyMs).toFixed(2)],
  ['asset files', String(page.files), String(empty.files), String(page.files - empty.files), ''],
  ['asset bytes, plain', kib(page.plain), kib(empty.plain), kib(page.plain - empty.plain), (page.plain / empty.plain).toFixed(2)],
  ['asset bytes, brotli', kib(page.stored), kib(empty.stored), kib(page.stored - empty.stored), (page.stored / empty.stored).toFixed(2)],
];
const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
for (const row of rows) console.log(row.map((cell, i) => cell.padEnd(widths[i])).join('  '));
