// The main window shows only the application's own pages: another address, a new window or the
// navigation a link's "Open Link" makes leaves the page where it is and goes to the system's opener
// when the opener's checks take it, else nowhere; no other document gets the bridge or the token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { eventually } from './lib/desktop.mjs';
import { startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const PAGE = 'tenvora://localhost/index.html';

test('other addresses leave the page in place and go to the opener or nowhere', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-links-'));
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin);
  const openerLog = path.join(root, 'opener.log');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${openerLog}'\n`, { mode: 0o755 });
  const opened = () => (fs.existsSync(openerLog) ? fs.readFileSync(openerLog, 'utf8').split('\n').filter(Boolean) : []);
  const app = await startApp({
    binary,
    env: { FENNIMOR_STATE_DIR: path.join(root, 'state'), FENNIMOR_SERVER_BIN: devServer, PATH: `${bin}:${process.env.PATH}` },
  });
  // The page is the one first loaded: its mark survives, and its bridge answers.
  const stillThePage = async (after) => {
    assert.deepEqual(await app.exec('return [location.href, window.__firstDocument === true]'), [PAGE, true], after);
    assert.deepEqual(await app.invoke('get_app_version', {}), { ok: true, value: '0.1.15' }, after);
  };
  try {
    await app.waitForPage();
    const token = await app.exec('window.__firstDocument = true; return window.__FENNIMOR_API_TOKEN__');
    assert.match(token, /^[0-9a-f]{64}$/);

    // Each way a page or a user can ask for an address; the opener takes https and mailto only.
    // A marker address the opener takes closes each row, so a refused one has had its chance.
    const ways = [
      ['the navigation of "Open Link"', (url) => app.navigate(url).catch(() => undefined)],
      ['a script', (url) => app.exec('location = arguments[0]; return true;', [url])],
      [
        'window.open on a click',
        async (url) => {
          await app.exec(
            `document.getElementById('way')?.remove();
             const b = Object.assign(document.createElement('button'), { id: 'way', textContent: 'open' });
             b.onclick = () => window.open(arguments[0], '_blank');
             document.body.append(b); return true;`,
            [url],
          );
          await app.click('#way');
        },
      ],
      [
        'a link to a new window, clicked',
        async (url) => {
          await app.exec(
            `document.getElementById('way')?.remove();
             document.body.append(Object.assign(document.createElement('a'), { id: 'way', href: arguments[0], target: '_blank', textContent: 'link' }));
             return true;`,
            [url],
          );
          await app.click('#way');
        },
      ],
    ];
    // The agent server answers: its reply reaches the window and is refused there.
    const agent = `${await app.exec('return window.__FENNIMOR_HTTP__')}/v1/health`;
    const targets = [
      ['https://example.com/docs?a=1', true],
      ['mailto:someone@example.com', true],
      ['http://example.com/', false],
      [agent, false],
      ['data:text/html,<script>window.foreign = typeof window.hostBridge</script>', false],
      // WebDriver's own navigation waits for a load that an empty document never starts here.
      ['about:blank', false, 'not by WebDriver'],
      ['file:///etc/hostname', false],
    ];
    const expected = [];
    for (const [way, go] of ways) {
      for (const [url, opens, notByWebDriver] of targets) {
        if (notByWebDriver && way.startsWith('the navigation')) continue;
        await go(url);
        if (opens) expected.push(url);
      }
      const marker = `https://example.com/done/${expected.length}`;
      await go(marker);
      expected.push(marker);
      await eventually(() => opened().length >= expected.length, `the opener after ${way}`);
      assert.deepEqual(opened(), expected, way);
      await stillThePage(way);
    }

    // A document of another origin in a frame gets neither the bridge nor the token.
    await app.execAsync(`const done = arguments[arguments.length - 1];
      const frame = Object.assign(document.createElement('iframe'), { src: 'data:text/html,<p>elsewhere</p>' });
      frame.onload = () => done(true);
      document.body.append(frame);`);
    await app.switchToFrame(0);
    try {
      assert.deepEqual(await app.exec('return [document.body.textContent, typeof window.hostBridge, typeof window.__FENNIMOR_API_TOKEN__]'), [
        'elsewhere',
        'undefined',
        'undefined',
      ]);
    } finally {
      await app.switchToFrame(null);
    }
    await stillThePage('the frame');
  } finally {
    await app.quit();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
