import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, startAgentServer, startStatic } from './harness.mjs';
import { makePdf } from './fixtures/makePdf.mjs';
import { makePrototypeKeySheet, makeSheet } from './fixtures/makeSheet.mjs';
import { openWorkbench, send, waitForRequest } from './workbenchHelpers.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const WRITES = [
  { tool: 'write_file', arguments: { path: 'notes/summary.md', content: '# Quarterly summary\n\nAll good.' } },
  { file: { path: 'out/table.csv', content: 'name,qty\n"Widget, large",3\n"Say ""hi""",4\n' } },
  { file: { path: 'out/report.pdf', data_b64: makePdf(2).toString('base64') } },
  {
    file: {
      path: 'out/book.xlsx',
      data_b64: makeSheet({
        Sales: [
          ['region', 'total'],
          ['North', 120],
        ],
        Empty: [],
      }),
    },
  },
  { say: 'All four files are written.' },
];

const viewer = '[data-testid="artifact-viewer"]';

async function openFromRail(page, name) {
  await page.click(`.rail-artifact:has-text("${name}")`);
  await page.waitForSelector(`${viewer} .artifact-viewer-title:has-text("${name}")`);
}

async function back(page) {
  await page.click('button[aria-label="Back to artifacts"]');
  await page.waitForSelector('[data-testid="rail-artifacts"]');
}

describe('session rail and viewer', () => {
  it('lists the files written during the turn and previews markdown, CSV, PDF and a spreadsheet', async () => {
    await control(server, 'POST', 'script', { session_id: 's-code-1', steps: WRITES });
    const { page, context, errors } = await openWorkbench(browser, server, site);
    const workers = [];
    page.on('worker', (w) => workers.push(w.url()));
    assert.match(await page.textContent('[data-testid="session-rail"]'), /No previewable files yet\./);
    await send(page, 'write the report');
    await page.waitForSelector('.rail-section-toggle:has-text("Artifacts (4)")');
    assert.deepEqual(await page.locator('.rail-artifact-name').allTextContents(), [
      'summary.md',
      'table.csv',
      'report.pdf',
      'book.xlsx',
    ]);

    await openFromRail(page, 'summary.md');
    assert.equal(await page.textContent(`${viewer} h1`), 'Quarterly summary');
    await back(page);

    await openFromRail(page, 'table.csv');
    await page.waitForSelector(`${viewer} tbody td`);
    assert.deepEqual(await page.locator(`${viewer} th`).allTextContents(), ['name', 'qty']);
    assert.deepEqual(await page.locator(`${viewer} tbody td`).allTextContents(), [
      'Widget, large',
      '3',
      'Say "hi"',
      '4',
    ]);
    await back(page);

    await openFromRail(page, 'report.pdf');
    await page.waitForSelector('[data-testid="pdf-preview"][data-done="true"]');
    assert.equal(await page.locator('canvas.pdf-page').count(), 2);
    assert.ok(await page.$eval('canvas.pdf-page', (c) => c.width > 0 && c.height > c.width));
    await back(page);

    await openFromRail(page, 'book.xlsx');
    await page.waitForSelector(`[data-testid="sheet-preview"] tbody td`);
    assert.deepEqual(await page.locator('.sheet-tabs button').allTextContents(), ['Sales', 'Empty']);
    assert.deepEqual(await page.locator(`${viewer} tbody td`).allTextContents(), ['North', '120']);
    await page.click('.sheet-tabs button:has-text("Empty")');
    await page.waitForSelector(`${viewer} :text("Empty sheet.")`);
    assert.ok(
      workers.some((url) => /sheetWorker/.test(url)),
      `workers: ${workers.join()}`,
    );
    assert.ok(
      workers.some((url) => /pdf\.worker/.test(url)),
      `workers: ${workers.join()}`,
    );
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('opens a chip link by suffix and a missing file from its path', async () => {
    await control(server, 'POST', 'seed', {
      artifacts: { 's-code-1': [{ path: 'out/report.md', content: '# From the list' }] },
    });
    const { page, context } = await openWorkbench(browser, server, site);
    await page.waitForSelector('.rail-artifact:has-text("report.md")');
    const open = (path) =>
      page.evaluate((p) => window.dispatchEvent(new CustomEvent('vyx-open-artifact', { detail: { path: p } })), path);
    await open('report.md');
    await page.waitForSelector(`${viewer} h1:has-text("From the list")`);
    assert.equal(await page.textContent('.artifact-viewer-path'), 'out/report.md');
    await open('gone/missing.csv');
    await page.waitForSelector(`${viewer} .artifact-viewer-title:has-text("missing.csv")`);
    assert.match(await page.textContent(`${viewer} [role="alert"]`), /File not found: gone\/missing\.csv/);
    await context.close();
  });

  it('walks a folder into its files and hands office files to the default app', async () => {
    await control(server, 'POST', 'seed', {
      artifacts: {
        's-code-1': [
          { path: 'data/x.csv', content: 'a,b\n1,2\n' },
          { path: 'data/deep/y.txt', content: 'y' },
          { path: 'deck.pptx', data_b64: 'UEs=' },
        ],
      },
    });
    const { page, context } = await openWorkbench(browser, server, site);
    const open = (path) =>
      page.evaluate((p) => window.dispatchEvent(new CustomEvent('vyx-open-artifact', { detail: { path: p } })), path);
    await open('data/');
    await page.waitForSelector('.artifact-folder');
    assert.deepEqual(await page.locator('.artifact-folder-name').allTextContents(), ['x.csv', 'deep']);
    await page.click('.artifact-folder button:has-text("x.csv")');
    await page.waitForSelector(`${viewer} .artifact-viewer-path:text-is("data/x.csv")`);
    // The path shows before the file's text has arrived and its table is drawn.
    await page.waitForSelector(`${viewer} tbody td`);
    assert.deepEqual(await page.locator(`${viewer} tbody td`).allTextContents(), ['1', '2']);
    await back(page);
    await openFromRail(page, 'deck.pptx');
    await page.waitForSelector(`${viewer} :text("This PowerPoint file can’t be previewed here.")`);
    await page.click('.artifact-office button');
    const reveal = await waitForRequest(server, (r) => r.kind === 'http' && r.path.endsWith('/artifacts/reveal'));
    assert.deepEqual(reveal.body, { path: 'deck.pptx', mode: 'open' });
    await context.close();
  });
});

describe('viewer faults', () => {
  it('runs agent HTML in an opaque origin: it cannot reach the page or its token', async () => {
    const probe =
      '<script>let r; try { r = String(parent.__FENNIMOR_API_TOKEN__ ?? parent.document.title) } catch (e) { r = "blocked" } parent.postMessage({ frameSaid: r }, "*")</script>';
    await control(server, 'POST', 'seed', { artifacts: { 's-code-1': [{ path: 'evil.html', content: probe }] } });
    const { page, context } = await openWorkbench(browser, server, site);
    await page.evaluate(() => window.addEventListener('message', (e) => (window.__frameSaid = e.data?.frameSaid)));
    await page.click('.rail-artifact:has-text("evil.html")');
    await page.waitForFunction(() => window.__frameSaid !== undefined);
    assert.equal(await page.evaluate(() => window.__frameSaid), 'blocked');
    assert.equal(await page.getAttribute(`${viewer} iframe`, 'sandbox'), 'allow-scripts');
    await context.close();
  });

  it('shows the error of a failed content read instead of loading forever', async () => {
    await control(server, 'POST', 'seed', { artifacts: { 's-code-1': [{ path: 'notes.md', content: '# x' }] } });
    const { page, context } = await openWorkbench(browser, server, site);
    await control(server, 'POST', 'faults', { non_json: ['/v1/sessions/s-code-1/artifacts/read'] });
    await page.click('.rail-artifact:has-text("notes.md")');
    await page.waitForSelector(`${viewer} [role="alert"]`);
    assert.equal(await page.locator(`${viewer} :text("Loading…")`).count(), 0);
    await context.close();
  });

  it('parses a crafted spreadsheet in a worker and reports its failure', async () => {
    const crafted = Buffer.concat([Buffer.from('PK\x03\x04\x14\x00\x00\x00'), Buffer.alloc(64, 7)]).toString('base64');
    await control(server, 'POST', 'seed', { artifacts: { 's-code-1': [{ path: 'bad.xlsx', data_b64: crafted }] } });
    const { page, context, errors } = await openWorkbench(browser, server, site);
    const workers = [];
    page.on('worker', (w) => workers.push(w.url()));
    await page.click('.rail-artifact:has-text("bad.xlsx")');
    await page.waitForSelector(`${viewer} [role="alert"]:has-text("Could not parse spreadsheet:")`);
    assert.ok(workers.some((url) => /sheetWorker/.test(url)));
    assert.equal(await page.evaluate(() => Object.prototype.hasOwnProperty.call(Object.prototype, 'polluted')), false);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('previews a workbook keyed by __proto__ and constructor as text, polluting neither the page nor its parser', async () => {
    const crafted = makePrototypeKeySheet();
    const ordinary = makeSheet({
      Q1: [
        ['region', 'total'],
        ['North', 120],
      ],
      Q2: [
        ['region', 'total'],
        ['South', 80],
        ['East', 95],
      ],
    });
    await control(server, 'POST', 'seed', {
      artifacts: {
        's-code-1': [
          { path: 'keys.xlsx', data_b64: crafted },
          { path: 'quarters.xlsx', data_b64: ordinary },
        ],
      },
    });
    const { page, context, errors } = await openWorkbench(browser, server, site);
    const workers = [];
    page.on('worker', (w) => workers.push(w.url()));
    const prototypeKeys = () => page.evaluate(() => Object.getOwnPropertyNames(Object.prototype).sort());
    const pristine = await prototypeKeys();
    const tableText = async () => [
      await page.locator(`${viewer} th`).allTextContents(),
      await page.locator(`${viewer} tbody td`).allTextContents(),
    ];

    await openFromRail(page, 'keys.xlsx');
    await page.waitForSelector(`[data-testid="sheet-preview"] tbody td`);
    assert.deepEqual(await page.locator('.sheet-tabs button').allTextContents(), ['__proto__', 'constructor']);
    assert.deepEqual(await tableText(), [
      ['__proto__', 'constructor'],
      ['polluted', 'prototype'],
    ]);
    await page.click('.sheet-tabs button:text-is("constructor")');
    await page.waitForSelector(`${viewer} tbody td:text-is("toString")`);
    assert.deepEqual(await tableText(), [
      ['constructor', '__proto__'],
      ['toString', 'hasOwnProperty'],
    ]);
    assert.deepEqual(await prototypeKeys(), pristine);

    // The parser runs in a worker, out of the page's reach: run the same built chunk on the same
    // file and ask that worker what its own Object.prototype holds after the parse.
    const chunk = workers.find((url) => /sheetWorker/.test(url));
    assert.ok(chunk, `workers: ${workers.join()}`);
    const inWorker = await page.evaluate(
      async ({ chunk, base64 }) => {
        const source = `const post = self.postMessage.bind(self);
          self.postMessage = (answer) => post({ answer, keys: Object.getOwnPropertyNames(Object.prototype).sort() });
          await import(${JSON.stringify(chunk)});
          post('ready');`;
        const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), {
          type: 'module',
        });
        const next = () =>
          new Promise(
            (resolve, reject) => (
              (worker.onmessage = (e) => resolve(e.data)),
              (worker.onerror = (e) => reject(new Error(e.message)))
            ),
          );
        await next();
        worker.postMessage({ base64 });
        const said = await next();
        worker.terminate();
        return { names: said.answer.ok ? said.answer.sheets.map((s) => s.name) : said.answer.error, keys: said.keys };
      },
      { chunk, base64: crafted },
    );
    assert.deepEqual(inWorker, { names: ['__proto__', 'constructor'], keys: pristine });

    // An ordinary workbook of two sheets previews as before.
    await back(page);
    await openFromRail(page, 'quarters.xlsx');
    await page.waitForSelector(`[data-testid="sheet-preview"] tbody td`);
    assert.deepEqual(await page.locator('.sheet-tabs button').allTextContents(), ['Q1', 'Q2']);
    assert.deepEqual(await tableText(), [
      ['region', 'total'],
      ['North', '120'],
    ]);
    await page.click('.sheet-tabs button:text-is("Q2")');
    await page.waitForSelector(`${viewer} tbody td:text-is("South")`);
    assert.deepEqual(await tableText(), [
      ['region', 'total'],
      ['South', '80', 'East', '95'],
    ]);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
