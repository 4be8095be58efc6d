// The sidebar's update check in the real window against the stand-in update host: what a check
// finds, and what it says when there is nothing new or the host fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { request } from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { saveScreenshot } from './lib/screenshot.mjs';
import { startApp } from './lib/webdriver.mjs';
import { CA_PATH, startDevUpdateServer } from '../../tools/dev-update-server/src/server.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');

const footer = `const button = document.querySelector('[data-testid=update-check]');
  return button && {
    label: button.querySelector('.update-check-label').textContent,
    disabled: button.disabled,
    dot: !!document.querySelector('[data-testid=update-dot]'),
    bubble: document.querySelector('[data-testid=update-bubble]')?.textContent ?? null,
    banner: document.querySelector('.sidebar-footer [data-testid=update-banner]')?.textContent ?? null,
  };`;

test('the sidebar footer checks for updates and says what it found', async () => {
  const server = await startDevUpdateServer({ version: '0.2.0', notes: 'Bug fixes.', program: 'tenvora' });
  const ca = fs.readFileSync(CA_PATH);
  const setState = (body) =>
    new Promise((resolve, reject) => {
      const req = request(`${server.origin}/__control/state`, { method: 'POST', ca }, (res) => {
        res.resume();
        res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`control: ${res.statusCode}`))));
      });
      req.on('error', reject);
      req.end(JSON.stringify(body));
    });
  const app = await startApp({
    binary,
    env: {
      FENNIMOR_STATE_DIR: fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-')),
      FENNIMOR_SERVER_BIN: devServer,
      TENVORA_TEST_UPDATE_ORIGIN: server.origin,
      TENVORA_TEST_UPDATE_PUBKEY: server.pubkey,
      SSL_CERT_FILE: CA_PATH,
    },
  });
  const click = () => app.exec('document.querySelector("[data-testid=update-check]").click()');
  try {
    await app.waitFor('return !!document.querySelector("[data-testid=session-view]") && !document.querySelector("[data-testid=splash]")', 'the session view');
    assert.deepEqual(await app.exec(footer), { label: 'Check for updates', disabled: false, dot: false, bubble: null, banner: null });

    await setState({ faults: ['no_update'] });
    await click();
    const latest = await app.waitFor(`${footer.replace('return button &&', 'const s = button &&')}; return s && s.bubble && s`, 'the answer of a check with nothing new');
    assert.deepEqual(latest, { label: 'Check for updates', disabled: false, dot: false, bubble: "You're on the latest version.", banner: null });

    await setState({ faults: ['manifest_status'] });
    await click();
    // Read with the state it belongs to: the bubble goes away by itself after a while.
    const failed = await app.waitFor(
      `const b = document.querySelector('[data-testid=update-bubble]'); return b?.dataset.feedback === 'checkError' && b.textContent`,
      'the answer of a failed check',
    );
    assert.equal(failed, "Couldn't check right now — try again later.");

    await setState({ version: '0.2.0', faults: [] });
    await click();
    const found = await app.waitFor(`${footer.replace('return button &&', 'const s = button &&')}; return s && s.dot && s.banner && s`, 'the update found');
    assert.equal(found.label, 'Check for updates · v0.2.0');
    assert.match(found.banner, /Tenvora 0\.2\.0/);
    // The banner sits in the sidebar above its footer: it covers none of the footer's controls.
    const overlap = await app.exec(`const b = document.querySelector('[data-testid=update-banner]').getBoundingClientRect();
      return [...document.querySelectorAll('.sidebar-footer .footer-row button')].some((e) => { const r = e.getBoundingClientRect(); return r.top < b.bottom && r.bottom > b.top && r.left < b.right && r.right > b.left; });`);
    assert.equal(overlap, false);
    await saveScreenshot(app, 'update-check.png', 'Update check');
  } finally {
    await app.quit();
    await server.close();
  }
});
