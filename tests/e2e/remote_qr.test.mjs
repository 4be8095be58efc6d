// The pairing code as the Remote screen draws it in the real window: at four pixels per module or
// more, with its quiet zone, and readable by a barcode reader from the window's own picture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { saveScreenshot } from './lib/screenshot.mjs';
import { startApp } from './lib/webdriver.mjs';
import { startDevRelay, CA_PATH } from '../../tools/dev-relay/src/relay.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');

test('the pairing code is drawn large enough for a phone to read it', async () => {
  const relay = await startDevRelay({ host: '127.0.0.1', port: 0 });
  const app = await startApp({
    binary,
    env: {
      FENNIMOR_STATE_DIR: fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-qr-')),
      FENNIMOR_SERVER_BIN: devServer,
      TENVORA_TEST_RELAY_ORIGIN: relay.origin,
      SSL_CERT_FILE: CA_PATH,
    },
  });
  try {
    await app.waitForFirstScreen();
    await app.exec('document.querySelector(".sidebar-settings").click()');
    await app.waitFor('return !!document.querySelector("[data-testid=settings] [data-tab=remote]")', 'the Remote tab');
    await app.exec('document.querySelector("[data-testid=settings] .settings-tab[data-tab=remote]").click()');
    await app.waitFor('return [...document.querySelectorAll("[data-testid=remote-settings] button")].some((b) => b.textContent === "Add device" && !b.disabled)', '"Add device"');
    await app.exec('[...document.querySelectorAll("[data-testid=remote-settings] button")].find((b) => b.textContent === "Add device").click()');
    const drawn = await app.waitFor(`const img = document.querySelector('[data-testid=remote-qr]');
      if (!img || !img.complete || !img.naturalWidth) return null;
      const svg = decodeURIComponent(img.src.slice(img.src.indexOf(',') + 1));
      const width = Number(/width="(\\d+)"/.exec(svg)[1]);
      const module = Number(/h(\\d+)v\\1h-\\1z/.exec(svg)[1]);
      const r = img.getBoundingClientRect();
      return { modules: width / module, left: r.left, top: r.top, width: r.width, height: r.height, ratio: devicePixelRatio };`, 'the pairing code');
    assert.ok(drawn.width / drawn.modules >= 4, `${(drawn.width / drawn.modules).toFixed(2)} px per module`);
    assert.equal(drawn.width, drawn.height);
    const png = await saveScreenshot(app, 'remote-pairing.png', 'Remote pairing');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-qr-'));
    fs.writeFileSync(path.join(dir, 'window.png'), png);
    const r = drawn.ratio;
    const crop = `${Math.round(drawn.width * r)}x${Math.round(drawn.height * r)}+${Math.round(drawn.left * r)}+${Math.round(drawn.top * r)}`;
    execFileSync('convert', [path.join(dir, 'window.png'), '-crop', crop, '+repage', path.join(dir, 'code.png')]);
    const decoded = execFileSync('zbarimg', ['--raw', '-q', '-Sdisable', '-Sqrcode.enable', path.join(dir, 'code.png')]).toString().trim();
    const pairing = await app.invoke('remote_get_state', {});
    assert.equal(pairing.ok, true, pairing.text);
    assert.ok(decoded.length > 20, decoded);
    assert.ok(decoded.includes(pairing.value.pairing.pairing_id), `the code names the pairing: ${decoded}`);
  } finally {
    await app.quit();
    await relay.close();
  }
});
