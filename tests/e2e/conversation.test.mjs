// A conversation turn in the real window against the agent server the shell launched. A screenshot
// of the finished turn is saved and printed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { saveScreenshot, pngSize } from './lib/screenshot.mjs';
import { startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const ENTER = '\uE007';

test('a turn streams into the conversation of the real window', async () => {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-'));
  const app = await startApp({ binary, env: { FENNIMOR_STATE_DIR: stateDir, FENNIMOR_SERVER_BIN: devServer } });
  try {
    await app.waitForFirstScreen();
    const [http, token] = await app.exec('return [window.__FENNIMOR_HTTP__, window.__FENNIMOR_API_TOKEN__]');
    const control = (route, body) =>
      fetch(`${http}/__control/${route}`, {
        method: body === undefined ? 'GET' : 'POST',
        headers: { 'X-Quillomast-Token': token, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      }).then((r) => r.json());

    // A fresh session, connected to the server the shell launched.
    await app.exec('document.querySelector(".sidebar-new").click()');
    await app.waitFor('return document.querySelector(".model-label[data-connected=true]") && document.querySelectorAll("[data-testid=conversation] .bubble").length === 0', 'a fresh connected session');
    await control('script', {
      steps: [
        { say: 'Looking at the project first.' },
        { tool: 'read_file', arguments: { path: 'README.md' }, result: '# Atlas' },
        { tool: 'run_shell', arguments: { command: 'npm test' }, result: '12 passing' },
        { say: 'All **12 tests** pass and the README describes the project.', usage: { input: 3200, output: 410 } },
      ],
    });
    await app.type('[data-testid=composer] textarea', `Check the project${ENTER}`);

    await app.waitFor('return [...document.querySelectorAll(".bubble.assistant")].some((b) => b.textContent.includes("All 12 tests pass"))', 'the answer');
    const drawn = await app.exec(`return {
      user: [...document.querySelectorAll('.bubble.user .user-text')].map((e) => e.textContent),
      steps: [...document.querySelectorAll('.step-group .step-count')].map((e) => e.textContent),
      usage: document.querySelector('.usage-chip')?.textContent ?? null,
      running: !!document.querySelector('.step-group[data-live=true]'),
    }`);
    assert.deepEqual(drawn, { user: ['Check the project'], steps: ['2 steps'], usage: '3.6k', running: false });
    await app.exec('document.querySelector(".step-group .step-summary").click()');
    const rows = await app.waitFor('const rows = [...document.querySelectorAll(".step-row")].map((r) => [r.dataset.tool, r.dataset.status]); return rows.length === 2 && rows', 'the expanded steps');
    assert.deepEqual(rows, [['read_file', 'ok'], ['run_shell', 'ok']]);

    // The session is listed in the sidebar under the text that started it.
    await app.waitFor('return [...document.querySelectorAll(".sidebar .session-row")].some((r) => r.textContent.includes("Check the project"))', 'the session in the sidebar');
    const sent = (await control('requests')).requests.filter((r) => r.kind === 'ws' && r.message?.type === 'user_message');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].message.text, 'Check the project');

    const png = await saveScreenshot(app, 'conversation.png', 'Conversation');
    const [width, height, ratio] = await app.exec('return [window.innerWidth, window.innerHeight, window.devicePixelRatio]');
    assert.deepEqual(pngSize(png), { width: Math.round(width * ratio), height: Math.round(height * ratio) }, 'the window’s size');
  } finally {
    await app.quit();
  }
});
