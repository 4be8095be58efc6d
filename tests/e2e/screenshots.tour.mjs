// Not a test: the command behind scripts/screenshots.sh. It takes a picture of every main screen
// of the real window in English, French and Japanese, for a person to look at, and of the next
// start's first screen: the last window's picture while the agent server has not answered yet.
import { test } from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { saveScreenshot } from './lib/screenshot.mjs';
import { DEV_SERVER, forgetLocale, tour, useLocale, waitForWindow } from './lib/tour.mjs';
import { writeHeldServer } from './lib/held_server.mjs';
import { startApp } from './lib/webdriver.mjs';

const LOCALES = (process.env.TENVORA_SCREENSHOT_LOCALES || 'en,fr,ja').split(',');

test('screenshots of the main screens', async () => {
  const app = await startApp({
    binary: process.env.TENVORA_BIN,
    env: { FENNIMOR_STATE_DIR: fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-screens-')), FENNIMOR_SERVER_BIN: DEV_SERVER },
  });
  try {
    await waitForWindow(app);
    for (const locale of LOCALES) {
      await useLocale(app, locale);
      await tour(app, (screen) => saveScreenshot(app, `${locale}-${screen.name}.png`, `${locale} ${screen.name}`));
    }
  } finally {
    // The window's storage outlives it: the next window must start in its own locale again.
    await forgetLocale(app).catch(() => undefined);
    await app.quit();
  }
});

test('the next start before the agent server answers', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-screens-start-'));
  const env = { FENNIMOR_STATE_DIR: path.join(folder, 'state') };
  const server = writeHeldServer(folder, DEV_SERVER);
  for (const locale of LOCALES) {
    // A window in this locale leaves its picture and its locale in the window's storage.
    const first = await startApp({ binary: process.env.TENVORA_BIN, env: { ...env, FENNIMOR_SERVER_BIN: DEV_SERVER } });
    try {
      await waitForWindow(first);
      await useLocale(first, locale);
    } finally {
      await first.quit();
    }
    const next = await startApp({ binary: process.env.TENVORA_BIN, env: { ...env, FENNIMOR_SERVER_BIN: server.path } });
    try {
      await next.waitFor('return !!document.querySelector("[data-testid=starting-screen] [data-session-id]")', 'the last window\'s picture');
      await saveScreenshot(next, `${locale}-starting.png`, `${locale} starting`);
      server.release();
      await waitForWindow(next);
      await forgetLocale(next);
    } finally {
      server.hold();
      await next.quit();
    }
  }
});
