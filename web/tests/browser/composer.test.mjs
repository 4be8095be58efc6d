import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, startAgentServer, startStatic } from './harness.mjs';
import { makePdf } from './fixtures/makePdf.mjs';
import { openWorkbench, send, socketMessages, waitForMessage } from './workbenchHelpers.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => {
  await Promise.all([browser?.close(), server?.close(), site?.close()]);
  rmSync(folder, { recursive: true, force: true });
});
beforeEach(() => control(server, 'POST', 'reset'));

const MIB = 1048576;
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
const text = (name, bytes = 5) => ({ name, mimeType: 'text/plain', buffer: Buffer.alloc(bytes, 'a') });
// Large files are handed over by path: a buffer crosses the driver's pipe as base64, which takes
// seconds for each megabyte on a busy machine.
const folder = mkdtempSync(path.join(tmpdir(), 'composer-test-'));
const onDisk = (name, bytes) => {
  const file = path.join(folder, name);
  writeFileSync(file, bytes);
  return file;
};
const bigPdf = (mb) => onDisk('big.pdf', Buffer.concat([Buffer.from('%PDF-1.4\n'), Buffer.alloc(mb * MIB)]));

const CASES = [
  {
    name: 'a text file and an image are attached',
    files: [text('notes.txt'), { name: 'pic.png', mimeType: 'image/png', buffer: PNG }],
    chips: 2,
    notice: null,
  },
  {
    name: 'a 12 MB PDF over the default 10 MB limit gets the size notice',
    files: [bigPdf(12)],
    chips: 0,
    notice: 'big.pdf skipped — 12.0 MB is over your 10 MB limit (Settings → Token savings)',
  },
  {
    name: 'a 12 MB PDF under a 20 MB setting is still over 10 MiB: dropped silently',
    settings: { pdf_max_mb: 20 },
    files: [bigPdf(12)],
    chips: 0,
    notice: null,
  },
  {
    name: 'a 25-page PDF gets the page notice',
    files: [{ name: 'long.pdf', mimeType: 'application/pdf', buffer: makePdf(25) }],
    chips: 0,
    notice: 'long.pdf skipped — 25 pages is over your 20-page limit (Settings → Token savings)',
  },
  {
    name: 'a 3-page PDF is attached',
    files: [{ name: 'short.pdf', mimeType: 'application/pdf', buffer: makePdf(3) }],
    chips: 1,
    notice: null,
  },
  {
    name: 'an 11 MB text file is dropped silently',
    files: [onDisk('huge.txt', Buffer.alloc(11 * MIB, 'a'))],
    chips: 0,
    notice: null,
  },
  {
    name: 'an unsupported type is dropped silently',
    files: [{ name: 'tool.exe', mimeType: 'application/octet-stream', buffer: Buffer.alloc(4) }],
    chips: 0,
    notice: null,
  },
  {
    name: 'nine files keep the first eight',
    files: Array.from({ length: 9 }, (_, i) => text(`f${i}.txt`)),
    chips: 8,
    notice: null,
  },
  {
    name: 'the same text file twice is attached once',
    files: [text('same.txt'), text('same.txt')],
    chips: 1,
    notice: null,
  },
];

describe('composer attachments', () => {
  for (const c of CASES) {
    it(c.name, async () => {
      if (c.settings) await control(server, 'POST', 'seed', { settings: c.settings });
      const { page, context, errors } = await openWorkbench(browser, server, site);
      await page.setInputFiles('[data-testid="attach-input"]', c.files);
      await page.waitForSelector('[data-testid="composer"][data-pending-files="0"]');
      if (c.notice) {
        await page.waitForSelector('[data-testid="composer-notice"]');
        assert.equal((await page.textContent('[data-testid="composer-notice"] span')).trim(), c.notice);
      } else {
        assert.equal(await page.locator('[data-testid="composer-notice"]').count(), 0);
      }
      assert.equal(await page.locator('.attachment-chip').count(), c.chips);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it('sends the attachments with the message', async () => {
    const { page, context } = await openWorkbench(browser, server, site);
    await page.setInputFiles('[data-testid="attach-input"]', [
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') },
    ]);
    await page.waitForSelector('.attachment-chip');
    await send(page, 'see file');
    const message = await waitForMessage(server, (m) => m?.type === 'user_message');
    assert.deepEqual(message, {
      type: 'user_message',
      text: 'see file',
      attachments: [{ kind: 'text', name: 'notes.txt', mime: 'text/plain', text: 'hello' }],
    });
    assert.equal(await page.locator('.attachment-chip').count(), 0);
    await context.close();
  });
});

describe('composer skills, send and stop', () => {
  it('lists enabled skills on "/", filters, chooses and sends `skill`', async () => {
    const { page, context } = await openWorkbench(browser, server, site);
    await page.fill('.composer-input', '/');
    await page.waitForSelector('[data-testid="skill-chooser"]');
    assert.deepEqual(await page.locator('.skill-name').allTextContents(), ['/weekly-digest']);
    await page.fill('.composer-input', '/zzz');
    await page.waitForSelector('.skill-chooser:has-text("No matching skills.")');
    await page.fill('.composer-input', '/week');
    await page.waitForSelector('[data-testid="skill-chooser"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('.composer-input'), '/weekly-digest ');
    await page.keyboard.type('do it');
    await page.keyboard.press('Enter');
    const message = await waitForMessage(server, (m) => m?.type === 'user_message');
    assert.deepEqual(message, { type: 'user_message', text: 'do it', skill: 'weekly-digest' });
    await context.close();
  });

  it('"/week " with a space closes the chooser without choosing', async () => {
    const { page, context } = await openWorkbench(browser, server, site);
    await page.fill('.composer-input', '/week');
    await page.waitForSelector('[data-testid="skill-chooser"]');
    await page.fill('.composer-input', '/week ');
    await page.waitForSelector('.skill-chooser', { state: 'detached' });
    await page.keyboard.press('Enter');
    const message = await waitForMessage(server, (m) => m?.type === 'user_message');
    assert.deepEqual(message, { type: 'user_message', text: '/week' });
    await context.close();
  });

  it('Stop sends interrupt while a turn runs', async () => {
    await control(server, 'POST', 'script', {
      session_id: 's-code-1',
      steps: [{ say: 'starting' }, { delay_ms: 20000 }],
    });
    const { page, context } = await openWorkbench(browser, server, site);
    await send(page, 'long job');
    await page.click('button.stop-button');
    await waitForMessage(server, (m) => m?.type === 'interrupt');
    await page.waitForSelector('button[aria-label="Send"]');
    const types = (await socketMessages(server)).map((m) => m.type);
    assert.deepEqual(types, ['user_message', 'interrupt']);
    await context.close();
  });

  it('the mode and model menus hand their choice on, and close on a press outside', async () => {
    const { page, context } = await openWorkbench(browser, server, site);
    await page.click('button[title^="Mode: Ask for approval"]');
    assert.deepEqual(await page.locator('.mode-menu .menu-label').allTextContents(), [
      'Discuss ',
      'Ask for approval ✓',
      'Full access ',
    ]);
    await page.click('.mode-menu button:has-text("Full access")');
    await waitForMessage(server, (m) => m?.type === 'set_mode');
    assert.equal(await page.locator('.mode-menu').count(), 0);
    await page.click('.composer-right .composer-pill');
    await page.mouse.click(5, 5);
    assert.equal(await page.locator('.model-menu').count(), 0);
    await page.click('.composer-right .composer-pill');
    await page.click('.model-menu button:has-text("claude-opus-5")');
    await waitForMessage(server, (m) => m?.type === 'set_model');
    const sent = (await socketMessages(server)).filter((m) => m.type.startsWith('set_'));
    assert.deepEqual(sent, [
      { type: 'set_mode', mode: 'auto' },
      { type: 'set_model', model: 'anthropic:claude-opus-5' },
    ]);
    await context.close();
  });
});
