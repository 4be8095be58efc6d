// Every character the page draws is in a font the set-up installs (DejaVu, Noto Sans CJK, Lohit
// Devanagari): the catalogs of all ten locales, and the main screens of the real window in the
// scripts that need the extra fonts. A glyph no installed font holds would be an empty box.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DEV_SERVER, forgetLocale, tour, useLocale, waitForWindow } from './lib/tour.mjs';
import { startApp } from './lib/webdriver.mjs';

const FAMILIES = ['DejaVu Sans', 'DejaVu Sans Mono', 'Noto Sans CJK JP', 'Lohit Devanagari'];
const web = path.resolve('../../web/src/i18n');

// The code points each installed family holds, from fontconfig's own reading of the font files.
function coverage() {
  const ranges = [];
  for (const family of FAMILIES) {
    const files = execFileSync('fc-list', ['--format', '%{file}\n', `:family=${family}`]).toString().split('\n').filter(Boolean);
    assert.ok(files.length > 0, `the font ${family} is installed`);
    for (const file of files) {
      const charset = execFileSync('fc-query', ['--format', '%{charset}\n', file]).toString().split('\n')[0];
      for (const range of charset.trim().split(/\s+/)) {
        const [from, to = from] = range.split('-').map((hex) => parseInt(hex, 16));
        ranges.push([from, to]);
      }
    }
  }
  return (ch) => {
    const cp = ch.codePointAt(0);
    return ranges.some(([from, to]) => cp >= from && cp <= to);
  };
}
const drawable = coverage();
const missing = (text) =>
  [...new Set(text)].filter((ch) => !/\s/.test(ch) && !drawable(ch)).map((ch) => `${ch} U+${ch.codePointAt(0).toString(16).toUpperCase()}`);

test('every catalog text of every locale is drawable', () => {
  const catalogs = [path.join(web, 'main'), path.join(web, 'pageEnded'), ...fs.readdirSync(path.join(web, 'feature')).map((d) => path.join(web, 'feature', d))].filter((d) => fs.statSync(d).isDirectory());
  let texts = 0;
  const faults = [];
  for (const dir of catalogs) {
    for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.json'))) {
      for (const [key, text] of Object.entries(JSON.parse(fs.readFileSync(path.join(dir, file), 'utf8')))) {
        texts++;
        const bad = missing(String(text));
        if (bad.length) faults.push(`${path.relative(web, dir)}/${file} ${key}: ${bad.join(', ')}`);
      }
    }
  }
  assert.ok(texts > 5000, `${texts} texts read`);
  assert.deepEqual(faults, []);
});

// Every text run and every label a control carries, on the screen as drawn.
const SHOWN_TEXT = `
  let text = '';
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.parentElement?.closest('script, style')) text += node.textContent;
  }
  for (const el of document.querySelectorAll('[placeholder], [title], [aria-label], [alt]')) {
    for (const name of ['placeholder', 'title', 'aria-label', 'alt']) text += el.getAttribute(name) ?? '';
  }
  return text;`;

test('the main screens draw only characters the installed fonts hold', async () => {
  const app = await startApp({
    binary: process.env.TENVORA_BIN,
    env: { FENNIMOR_STATE_DIR: fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-fonts-')), FENNIMOR_SERVER_BIN: DEV_SERVER },
  });
  try {
    await waitForWindow(app);
    const faults = [];
    let screens = 0;
    for (const locale of ['en', 'ja', 'hi']) {
      await useLocale(app, locale);
      await tour(app, async (screen) => {
        screens++;
        const bad = missing(await app.exec(SHOWN_TEXT));
        if (bad.length) faults.push(`${locale} ${screen.name}: ${bad.join(', ')}`);
      });
    }
    assert.ok(screens >= 30, `${screens} screens seen`);
    assert.deepEqual(faults, []);
  } finally {
    // The window's storage outlives it: the next window must start in its own locale again.
    await forgetLocale(app).catch(() => undefined);
    await app.quit();
  }
});
