#!/usr/bin/env node
// Time from pressing an artifact to the first painted page of a 50-page PDF and the first rows of a
// 10,000-row spreadsheet (cold: each run in a fresh browser context, so the chunks load on first
// use), and the bytes of the page's main bundle with and without the two lazy chunks.
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(here, '../../web');
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const requireFromWeb = createRequire(path.join(webDir, 'package.json'));
const load = (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);
const { build } = await load('vite');
const fromWeb = (file) => import(pathToFileURL(path.join(webDir, file)).href);
const harness = await fromWeb('tests/browser/harness.mjs');
const { makePdf } = await fromWeb('tests/browser/fixtures/makePdf.mjs');
const { makeSheet } = await fromWeb('tests/browser/fixtures/makeSheet.mjs');

const SHIPPED = path.join(webDir, '.bench/preview/dist');
const LAZY = {
  'pdf.js': [/^pdf-.*\.js$/, /^pdf\.worker\.min-.*\.mjs$/, /^PdfPreview-.*\.js$/],
  SheetJS: [/^sheetWorker-.*\.js$/, /^SheetPreview-.*\.js$/],
};

const brotli = (bytes) => zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

function bundleSizes() {
  const assets = path.join(SHIPPED, 'assets');
  const files = readdirSync(assets).filter((f) => /\.(m?js|css)$/.test(f));
  const sizeOf = (names) =>
    names.reduce((s, f) => {
      const bytes = readFileSync(path.join(assets, f));
      return { plain: s.plain + bytes.length, brotli: s.brotli + brotli(bytes) };
    }, { plain: 0, brotli: 0 });
  const lazy = Object.fromEntries(Object.entries(LAZY).map(([name, patterns]) => [name, files.filter((f) => patterns.some((p) => p.test(f)))]));
  const lazyFiles = new Set(Object.values(lazy).flat());
  const main = files.filter((f) => !lazyFiles.has(f));
  return { main: sizeOf(main), lazy: Object.fromEntries(Object.entries(lazy).map(([n, f]) => [n, { files: f, ...sizeOf(f) }])) };
}

// Milliseconds from the press to the frame after `selector` first appears.
async function firstPaint(browser, server, site, name, selector) {
  const { page, context } = await harness.openPage(browser, server);
  await page.goto(`${site.url}/tests/browser/workbench/index.html?session=bench`);
  await page.waitForSelector(`.rail-artifact:has-text("${name}")`);
  await page.evaluate((sel) => {
    window.__painted = new Promise((resolve) => {
      document.addEventListener('click', () => (window.__pressed = performance.now()), { capture: true, once: true });
      const seen = () => document.querySelector(sel) && requestAnimationFrame(() => resolve(performance.now() - window.__pressed));
      new MutationObserver((_, observer) => seen() && observer.disconnect()).observe(document.body, { childList: true, subtree: true });
    });
  }, selector);
  await page.click(`.rail-artifact:has-text("${name}")`);
  const ms = await page.evaluate(() => window.__painted);
  await context.close();
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

await build({ root: webDir, configFile: path.join(webDir, 'vite.config.ts'), logLevel: 'warn', build: { outDir: SHIPPED, emptyOutDir: true } });
await build({ root: webDir, configFile: path.join(webDir, 'vite.browser.config.ts'), logLevel: 'warn' });

const sizes = bundleSizes();
const [browser, server, site] = await Promise.all([harness.launchBrowser(), harness.startAgentServer(), harness.startStatic()]);
try {
  const rows = [['id', 'name', 'amount', 'date'], ...Array.from({ length: 10000 }, (_, i) => [i, `item ${i}`, i * 1.5, `2026-01-${String((i % 28) + 1).padStart(2, '0')}`])];
  await harness.control(server, 'POST', 'seed', {
    sessions: [{ session_id: 'bench', title: 'bench', agent: 'fennim', workspace: '' }],
    artifacts: {
      bench: [
        { path: 'fifty.pdf', data_b64: makePdf(50).toString('base64') },
        { path: 'rows.xlsx', data_b64: makeSheet({ Rows: rows }) },
      ],
    },
  });
  const pdf = [];
  const sheet = [];
  for (let i = 0; i < RUNS; i++) {
    pdf.push(await firstPaint(browser, server, site, 'fifty.pdf', 'canvas.pdf-page'));
    sheet.push(await firstPaint(browser, server, site, 'rows.xlsx', '.artifact-table tbody tr'));
  }
  console.log(`runs: ${RUNS} (cold, fresh context each)`);
  console.log(`50-page PDF, first page painted:        median ${median(pdf).toFixed(0)} ms  (${pdf.map((m) => m.toFixed(0)).join(', ')})`);
  console.log(`10,000-row spreadsheet, first rows:     median ${median(sheet).toFixed(0)} ms  (${sheet.map((m) => m.toFixed(0)).join(', ')})`);
  const withLazy = Object.values(sizes.lazy).reduce((s, l) => ({ plain: s.plain + l.plain, brotli: s.brotli + l.brotli }), sizes.main);
  console.log(`main bundle (js+css) without lazy chunks: ${kib(sizes.main.plain)} (brotli ${kib(sizes.main.brotli)})`);
  for (const [name, l] of Object.entries(sizes.lazy)) console.log(`  lazy ${name}: ${kib(l.plain)} (brotli ${kib(l.brotli)}) in ${l.files.join(', ') || 'none'}`);
  console.log(`main bundle with the lazy chunks:        ${kib(withLazy.plain)} (brotli ${kib(withLazy.brotli)})`);
  if (Object.values(sizes.lazy).some((l) => l.files.length === 0)) console.log('warning: a lazy chunk is missing from the shipped build (is the viewer mounted?)');
} finally {
  await Promise.all([browser.close(), server.close(), site.close()]);
}
