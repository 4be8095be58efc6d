// A web process that ends by itself does not leave an empty window: the page comes back after a
// short pause, three times within the restart period; the fourth end shows the error page from the
// asset table, whose Reload brings the page back and whose Quit ends the application.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { agentServerPids, eventually } from './lib/desktop.mjs';
import { saveScreenshot } from './lib/screenshot.mjs';
import { documentAfterEnd, endWebProcess } from './lib/web_process.mjs';
import { startAttachedApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const ERROR_PAGE = 'tenvora://localhost/page-ended.html';
const RELOADING = "[tenvora] the window's web process crashed; loading the page again";
const GAVE_UP = "[tenvora] the window's web process crashed; it ended too often: showing the error page";

// A document loaded after the end, of this address, with a bridge that answers.
async function loadedAgain(app, address) {
  assert.equal(await documentAfterEnd(app), address);
  assert.deepEqual(await app.invoke('get_app_version', {}), { ok: true, value: '0.1.15' });
}

const linesOf = (app, line) => app.output().split('\n').filter((l) => l === line).length;

test('the page comes back after its web process ends, then the error page with Reload and Quit', async () => {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-crash-'));
  // A period longer than any run of four page starts on a busy machine.
  const env = { FENNIMOR_STATE_DIR: stateDir, FENNIMOR_SERVER_BIN: devServer, TENVORA_TEST_PAGE_RESTART_PERIOD_MS: '600000' };
  const app = await startAttachedApp({ binary, env });
  try {
    await app.waitForFirstScreen();
    const port = /:(\d+)$/.exec(await app.exec('return window.__FENNIMOR_HTTP__'))[1];

    for (let end = 1; end <= 3; end++) {
      await endWebProcess(app);
      await loadedAgain(app, 'tenvora://localhost/index.html');
      await app.waitForFirstScreen(`the page after end ${end}`);
      assert.equal(linesOf(app, RELOADING), end);
    }

    await endWebProcess(app);
    await loadedAgain(app, ERROR_PAGE);
    assert.equal(linesOf(app, GAVE_UP), 1);
    assert.equal(linesOf(app, RELOADING), 3);
    const shown = await app.exec(`return [...document.querySelectorAll('[data-testid=page-ended] h1, [data-testid=page-ended] button')]
      .filter((el) => el.getBoundingClientRect().width > 0).map((el) => el.textContent)`);
    assert.deepEqual(shown, ['Something went wrong', 'Reload', 'Quit']);
    await saveScreenshot(app, 'page-ended.png', 'The error page');

    // Reload brings the page back.
    await app.exec('window.__beforeEnd = true; return true;');
    await app.click('[data-action=reload]');
    await loadedAgain(app, 'tenvora://localhost/index.html');
    await app.waitForFirstScreen('the page after Reload');

    // Within the period the budget stays spent: the next end shows the error page at once, and its
    // Quit takes the exit road.
    await endWebProcess(app);
    await loadedAgain(app, ERROR_PAGE);
    await app.click('[data-action=quit]').catch(() => undefined);
    await eventually(() => app.ended(), 'the application ended');
    await eventually(() => agentServerPids(port).length === 0, 'the agent server killed at exit');
  } finally {
    await app.quit();
  }
});
