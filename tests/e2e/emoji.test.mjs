// Emoji in a message, the user's and the agent's, are drawn by the colour emoji font the set-up
// installs, not as the empty box a font draws for a character it lacks. Beside them the agent's
// message carries a character no installed font holds, so the window draws that box itself and
// each emoji is compared with it: its width, and its colour (the box is drawn in the text's ink).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { saveScreenshot } from './lib/screenshot.mjs';
import { agentControl, DEV_SERVER, waitForWindow } from './lib/tour.mjs';
import { startApp } from './lib/webdriver.mjs';

const EMOJI = ['😀', '👍', '🎉', '✅'];
// A private-use code point of plane 16: no font the set-up installs holds it.
const NO_GLYPH = '\u{10FFFD}';
const ENTER = '\uE007';

// Each character's box on the screen (CSS pixels), at its first place in the element's text.
const CHARACTER_BOXES = `
  const [selector, chars] = arguments;
  const boxes = {};
  const walker = document.createTreeWalker(document.querySelector(selector), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (const ch of chars) {
      const at = node.textContent.indexOf(ch);
      if (at < 0 || boxes[ch]) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + ch.length);
      const { x, y, width, height } = range.getBoundingClientRect();
      boxes[ch] = { x, y, width, height };
    }
  }
  return boxes;`;

// WebDriver's keyboard cannot type characters beyond the Basic Multilingual Plane: the text goes
// in as an input event, the way a paste or an input method gives it.
const FILL_COMPOSER = `
  const input = document.querySelector('[data-testid=composer] textarea');
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(input, arguments[0]);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return true;`;

// The pixels of a box of the screenshot (device pixels): how many, and how many carry colour
// (channels apart by more than 80; text ink and the box are grey).
function pixels(png, box, ratio, dir) {
  const x = Math.floor(box.x * ratio);
  const y = Math.floor(box.y * ratio);
  const width = Math.ceil((box.x + box.width) * ratio) - x;
  const height = Math.ceil((box.y + box.height) * ratio) - y;
  const file = path.join(dir, 'window.png');
  fs.writeFileSync(file, png);
  const rgb = execFileSync('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-']);
  let coloured = 0;
  for (let i = 0; i + 2 < rgb.length; i += 3) {
    if (Math.max(rgb[i], rgb[i + 1], rgb[i + 2]) - Math.min(rgb[i], rgb[i + 1], rgb[i + 2]) > 80) coloured++;
  }
  return { all: rgb.length / 3, coloured };
}

test('emoji in the user’s and the agent’s messages are drawn as emoji, not as empty boxes', async () => {
  const app = await startApp({
    binary: process.env.TENVORA_BIN,
    env: { FENNIMOR_STATE_DIR: fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-emoji-')), FENNIMOR_SERVER_BIN: DEV_SERVER },
  });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-emoji-shot-'));
  try {
    await waitForWindow(app);
    const control = await agentControl(app);
    await app.exec('document.querySelector(".sidebar-new").click(); return true;');
    await app.waitFor('return document.querySelector(".model-label[data-connected=true]") && document.querySelectorAll("[data-testid=conversation] .bubble").length === 0', 'a fresh connected session');
    await control('script', { steps: [{ say: `Shipped ${EMOJI.join(' ')} and ${NO_GLYPH}` }] });
    await app.exec(FILL_COMPOSER, [`Ship it ${EMOJI.join(' ')}`]);
    await app.type('[data-testid=composer] textarea', ENTER);
    await app.waitFor('return [...document.querySelectorAll(".bubble.assistant")].some((b) => b.textContent.includes("Shipped"))', 'the answer');

    const user = await app.exec(CHARACTER_BOXES, ['.bubble.user .user-text', EMOJI]);
    const agent = await app.exec(CHARACTER_BOXES, ['.bubble.assistant .md', [...EMOJI, NO_GLYPH]]);
    assert.deepEqual(Object.keys(user).sort(), [...EMOJI].sort(), 'the user’s message holds every emoji');
    assert.deepEqual(Object.keys(agent).sort(), [...EMOJI, NO_GLYPH].sort(), 'the agent’s message holds every emoji');
    const ratio = await app.exec('return window.devicePixelRatio');
    const png = await saveScreenshot(app, 'emoji.png', 'Emoji in messages');

    // The reference: what this window draws for a character no font holds.
    const missing = agent[NO_GLYPH];
    const missingPixels = pixels(png, missing, ratio, dir);
    assert.ok(missing.width > 0 && missingPixels.all > 0, `the missing-glyph box is drawn: ${JSON.stringify(missing)}`);
    assert.equal(missingPixels.coloured, 0, 'the missing-glyph box is drawn in the text’s ink');

    const faults = [];
    for (const [who, boxes] of [['user', user], ['agent', agent]]) {
      for (const ch of EMOJI) {
        const box = boxes[ch];
        const seen = pixels(png, box, ratio, dir);
        const line = `${who} ${ch}: ${box.width.toFixed(1)} px wide (the missing-glyph box ${missing.width.toFixed(1)}), ${seen.coloured} of ${seen.all} pixels in colour`;
        console.log(line);
        if (Math.abs(box.width - missing.width) < 2 || seen.coloured < seen.all / 5) faults.push(line);
      }
    }
    assert.deepEqual(faults, []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    await app.quit();
  }
});
