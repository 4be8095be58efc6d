// The PDF preview in the real window: pdf.js and its worker load from the application's own scheme
// as separate assets, and the pages render. A screenshot of the preview is saved and printed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { saveScreenshot } from './lib/screenshot.mjs';
import { START_LIMIT_MS, startApp } from './lib/webdriver.mjs';
import { makePdf } from '../../web/tests/browser/fixtures/makePdf.mjs';
import { makeSheet } from '../../web/tests/browser/fixtures/makeSheet.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');


test('a PDF artifact previews in the real window with pdf.js and its worker from the asset table', async () => {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-'));
  const app = await startApp({ binary, env: { FENNIMOR_STATE_DIR: stateDir, FENNIMOR_SERVER_BIN: devServer } });
  try {
    await app.waitFor('return !!document.querySelector("#root > *") && !document.querySelector("[data-testid=splash]")', 'the first screen', START_LIMIT_MS);
    const [http, token] = await app.exec('return [window.__FENNIMOR_HTTP__, window.__FENNIMOR_API_TOKEN__]');

    // The main agent's welcome session holds a three-page PDF and a workbook.
    const seeded = await fetch(`${http}/__control/seed`, {
      method: 'POST',
      headers: { 'X-Quillomast-Token': token, 'Content-Type': 'application/json' },
      body: JSON.stringify({
        artifacts: {
          's-welcome': [
            { path: 'out/report.pdf', data_b64: makePdf(3, 'Quarterly report').toString('base64') },
            { path: 'out/book.xlsx', data_b64: makeSheet({ Sales: [['region', 'total'], ['North', 120]] }) },
          ],
        },
      }),
    });
    assert.equal(seeded.status, 200);

    // Reopen the page on that session, then open the file from the rail.
    await app.exec(`localStorage.setItem('fennimor:last-session-by-agent:v1',
      JSON.stringify({ fennim: { sessionId: 's-welcome', workspace: '', updatedAt: Date.now() } }));
      location.reload();`);
    await app.waitFor('return [...document.querySelectorAll(".rail-artifact")].some((b) => b.textContent.includes("report.pdf"))', 'the rail to list report.pdf');
    // Records every worker the page starts, and whether it failed to load.
    await app.exec(`const Original = window.Worker;
      window.__workers = [];
      window.Worker = class extends Original {
        constructor(url, options) {
          super(url, options);
          const entry = { url: String(url), failed: false };
          window.__workers.push(entry);
          this.addEventListener('error', () => (entry.failed = true));
        }
      };`);
    await app.exec('[...document.querySelectorAll(".rail-artifact")].find((b) => b.textContent.includes("report.pdf")).click()');
    await app.waitFor('return document.querySelector("[data-testid=pdf-preview][data-done=true]")', 'the PDF to render', 60000);

    const result = await app.exec(`return {
      pages: document.querySelectorAll('canvas.pdf-page').length,
      error: document.querySelector('.artifact-error')?.textContent ?? null,
      width: document.querySelector('canvas.pdf-page')?.width ?? 0,
      inked: (() => {
        const c = document.querySelector('canvas.pdf-page');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let dark = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i] < 128) dark++;
        return dark;
      })(),
      workers: window.__workers,
      scheme: location.protocol,
    }`);
    assert.equal(result.error, null);
    assert.equal(result.pages, 3);
    assert.ok(result.width > 0);
    assert.ok(result.inked > 100, `the first page carries text (${result.inked} dark pixels)`);
    assert.equal(result.scheme, 'tenvora:');
    assert.deepEqual(result.workers.map((w) => [w.url.replace(/-[\w-]+\.mjs$/, '.mjs'), w.failed]), [['tenvora://localhost/assets/pdf.worker.min.mjs', false]]);

    await saveScreenshot(app, 'pdf_preview.png', 'PDF preview');

    // The spreadsheet chunk and its parsing worker load from the same scheme.
    await app.exec('document.querySelector("button[aria-label=\'Back to artifacts\']").click()');
    await app.waitFor('return [...document.querySelectorAll(".rail-artifact")].some((b) => b.textContent.includes("book.xlsx"))', 'the rail list again');
    await app.exec('[...document.querySelectorAll(".rail-artifact")].find((b) => b.textContent.includes("book.xlsx")).click()');
    const cells = await app.waitFor(
      'const cells = [...document.querySelectorAll(".artifact-table tbody td")].map((td) => td.textContent); return cells.length ? cells : (document.querySelector(".artifact-error")?.textContent ?? null) && [document.querySelector(".artifact-error").textContent]',
      'the spreadsheet table',
    );
    assert.deepEqual(cells, ['North', '120']);
    const workers = await app.exec('return window.__workers');
    assert.deepEqual(workers.slice(1).map((w) => [w.url.replace(/-[\w-]+\.js$/, '.js'), w.failed]), [['tenvora://localhost/assets/sheetWorker.js', false]]);
  } finally {
    await app.quit();
  }
});
