// The menu-bar item as a panel sees it: its labels, and what its three entries do.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { agentServerPids, appPids, eventually, startTrayHost, x11 } from './lib/desktop.mjs';
import { startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');

let tray;
before(async () => {
  tray = await startTrayHost();
});
after(() => tray.stop());

// Chooses a language in the page's Settings, as the user does with its picker.
async function chooseLanguage(app, locale) {
  await app.click('.sidebar-settings');
  await app.waitFor('return !!document.querySelector(\'[data-testid="locale-picker"]\')', 'the language picker');
  await app.exec(`const picker = document.querySelector('[data-testid="locale-picker"]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(picker, arguments[0]);
    picker.dispatchEvent(new Event('change', { bubbles: true }));`, [locale]);
  await app.waitFor(`return document.documentElement.lang === ${JSON.stringify(locale)}`, `the page in ${locale}`);
}

test('the menu-bar item: localised labels, Open, Settings and Quit', async () => {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-tray-'));
  const app = await startApp({ binary, env: { FENNIMOR_STATE_DIR: stateDir, FENNIMOR_SERVER_BIN: devServer } });
  try {
    await app.waitForPage();
    await tray.waitForItem();

    // English until the page has spoken; the shell then shows the words it is handed, matching no
    // language of its own.
    await eventually(() => JSON.stringify(tray.labels()) === JSON.stringify(['Open Tenvora', 'Settings', 'Quit']), 'labels at start');
    assert.deepEqual(
      await app.invoke('set_tray_locale', { locale: 'ja', open: 'Ouvrir', settings: 'Réglages', quit: 'Fin' }),
      { ok: true, value: null });
    await eventually(() => JSON.stringify(tray.labels()) === JSON.stringify(['Ouvrir', 'Réglages', 'Fin']), 'the words handed over');

    // The labels follow the page's language, entry by entry.
    const cases = [
      ['zh-Hant', ['開啟泰渥拉', '設定', '結束']],
      ['fr', ['Ouvrir Tenvora', 'Paramètres', 'Quitter']],
      ['en', ['Open Tenvora', 'Settings', 'Quit']],
    ];
    for (const [locale, labels] of cases) {
      await chooseLanguage(app, locale);
      await eventually(() => JSON.stringify(tray.labels()) === JSON.stringify(labels), `labels for ${locale}`);
    }

    // Settings on a hidden window shows it and tells the page to open its settings.
    await app.exec(`window.__openSettings = 0;
      window.addEventListener('fennimor:open-settings', () => window.__openSettings++);`);
    x11('close');
    await eventually(() => x11('visible') === 0, 'the window hidden');
    tray.click('Settings');
    await eventually(() => x11('visible') === 1, 'the window shown by Settings');
    await app.waitFor('return window.__openSettings === 1', 'the settings event');

    x11('close');
    await eventually(() => x11('visible') === 0, 'the window hidden again');
    tray.click('Open Tenvora');
    await eventually(() => x11('visible') === 1, 'the window shown by Open');
    assert.equal(await app.exec('return window.__openSettings'), 1);

    // Quit ends the application and kills the agent server.
    const port = /:(\d+)$/.exec(await app.exec('return window.__FENNIMOR_HTTP__'))[1];
    assert.equal(agentServerPids(port).length, 1);
    tray.click('Quit');
    await eventually(() => agentServerPids(port).length === 0 && appPids(binary).length === 0, 'the application and its agent server gone');
  } finally {
    await app.quit();
  }
});

// The panel reads the icon from a file: every start uses the same one in the runtime folder,
// and no run, whether it quits or is killed, leaves anything in the temporary folder.
test('the menu-bar icon: one file that every start reuses, nothing left behind', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-tray-icon-'));
  const tmp = path.join(root, 'tmp');
  const runtime = path.join(root, 'runtime');
  fs.mkdirSync(tmp);
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = {
    FENNIMOR_STATE_DIR: path.join(root, 'state'),
    FENNIMOR_SERVER_BIN: devServer,
    TMPDIR: tmp,
    XDG_RUNTIME_DIR: runtime,
  };
  const iconFolder = path.join(runtime, 'org.kalvereth.tenvora');
  let iconFile;
  for (const ending of ['killed', 'killed', 'quit']) {
    const before = tray.registered();
    const app = await startApp({ binary, env });
    try {
      await app.waitForPage();
      await tray.waitForItem(before);
      const icon = tray.icon();
      assert.equal(icon.theme_path, iconFolder);
      const file = path.join(icon.theme_path, `${icon.name}.png`);
      assert.deepEqual(fs.readFileSync(file).subarray(0, 8), Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'));
      assert.deepEqual(fs.readdirSync(iconFolder), [`${icon.name}.png`]);
      if (iconFile) assert.equal(file, iconFile);
      iconFile = file;
      if (ending === 'killed') {
        for (const pid of appPids(binary)) process.kill(Number(pid), 'SIGKILL');
      } else {
        tray.click('Quit');
      }
      await eventually(() => appPids(binary).length === 0, `the application ${ending}`);
    } finally {
      await app.quit();
    }
    assert.deepEqual(fs.readdirSync(tmp).filter((name) => name.startsWith('tenvora-tray')), [], `after a run ${ending}`);
    assert.deepEqual(fs.readdirSync(iconFolder), [path.basename(iconFile)]);
  }
  fs.rmSync(root, { recursive: true, force: true });
});
