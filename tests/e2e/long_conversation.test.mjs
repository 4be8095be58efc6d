// A conversation of 200 messages in the real window: the transcript is the only region that
// scrolls, the composer and the sidebar stay in view, the session opens at its newest message, a
// streamed answer is followed while the view is at the bottom, and "Jump to latest" brings it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { saveScreenshot } from './lib/screenshot.mjs';
import { startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const ENTER = '\uE007';

function longHistory(count) {
  const history = [];
  for (let i = 0; i < count; i += 2) {
    history.push({ role: 'user', content: `Question ${i / 2 + 1}: what about part ${i / 2 + 1}?`, ts: 1797000000 + i * 60 });
    history.push({
      role: 'assistant',
      content: `Answer ${i / 2 + 1}.\n\n- first point of part ${i / 2 + 1}\n- second point\n- third point`,
      ts: 1797000000 + i * 60 + 30,
    });
  }
  return history;
}

// Where the composer's input, the sidebar and the transcript are, and whether anything but the
// transcript scrolls.
const LAYOUT_BODY = `
  const box = (selector) => {
    const el = document.querySelector(selector);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
  };
  const conversation = document.querySelector('[data-testid=conversation]');
  const scroller = document.scrollingElement;
  const layout = {
    width: innerWidth,
    height: innerHeight,
    input: box('[data-testid=composer] textarea'),
    sidebar: box('[data-testid=sidebar]'),
    newSession: box('.sidebar-new'),
    footer: box('.sidebar-footer'),
    documentScrolls: scroller.scrollHeight > scroller.clientHeight + 1 || scroller.scrollTop !== 0,
    fromBottom: conversation.scrollHeight - conversation.scrollTop - conversation.clientHeight,
    transcriptScrolls: conversation.scrollHeight > conversation.clientHeight,
    jump: !!document.querySelector('.jump-latest'),
    following: document.querySelector('.transcript-wrap').dataset.atBottom === 'true',
  };`;
const layoutWhen = (condition) => `${LAYOUT_BODY}; return (${condition}) && layout;`;
const LAYOUT = layoutWhen('true');
// The view catches up with the newest streamed words (a smooth scroll trails them a little).
const FOLLOWING = layoutWhen('layout.following && layout.fromBottom < 60');

const inView = (box, layout) => box && box.top >= 0 && box.left >= 0 && box.bottom <= layout.height && box.right <= layout.width;

function assertFixedParts(layout, when) {
  assert.equal(layout.documentScrolls, false, `${when}: the window itself does not scroll`);
  for (const part of ['input', 'sidebar', 'newSession', 'footer']) assert.ok(inView(layout[part], layout), `${when}: the ${part} is in view ${JSON.stringify(layout[part])}`);
}

test('a long conversation scrolls inside its transcript and follows a streamed answer', async () => {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-'));
  const app = await startApp({
    binary,
    env: { FENNIMOR_STATE_DIR: stateDir, FENNIMOR_SERVER_BIN: devServer, DEV_AGENT_STREAM_DELAY_MS: '20' },
  });
  try {
    await app.waitForFirstScreen();
    const [http, token] = await app.exec('return [window.__FENNIMOR_HTTP__, window.__FENNIMOR_API_TOKEN__]');
    const control = (route, body) =>
      fetch(`${http}/__control/${route}`, {
        method: body === undefined ? 'GET' : 'POST',
        headers: { 'X-Quillomast-Token': token, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      }).then((r) => r.json());
    await control('seed', {
      sessions: [{ session_id: 's-long', title: 'A long conversation', agent: 'fennim', workspace: '', updated_at: '2030-01-01T09:00:00.000Z' }],
      history: { 's-long': longHistory(200) },
    });

    // Opened from the sidebar, the session shows its newest message.
    await app.waitFor('return !!document.querySelector(".sidebar [data-session-id=s-long] .session-item")', 'the session in the sidebar', 20000);
    await app.exec('document.querySelector(".sidebar [data-session-id=s-long] .session-item").click()');
    await app.waitFor('return document.querySelectorAll("[data-testid=conversation] .bubble.user").length === 100', 'the 100 questions');
    await app.waitFor(layoutWhen('layout.fromBottom < 2'), 'the view at the newest message');
    const opened = await app.exec(LAYOUT);
    assert.equal(opened.width, 1360);
    assert.ok(opened.transcriptScrolls, 'the transcript is taller than its region');
    assertFixedParts(opened, 'opened');
    const lastAnswer = await app.exec(`const c = document.querySelector('[data-testid=conversation]').getBoundingClientRect();
      const bubbles = document.querySelectorAll('[data-testid=conversation] .bubble.assistant');
      const r = bubbles[bubbles.length - 1].getBoundingClientRect();
      return { text: bubbles[bubbles.length - 1].textContent, inside: r.top >= c.top && r.bottom <= c.bottom + 1 };`);
    assert.match(lastAnswer.text, /Answer 100\./);
    assert.ok(lastAnswer.inside, 'the newest answer is in view');
    await saveScreenshot(app, 'long-conversation.png', 'Long conversation');

    // Scrolled to the top by the user: only the transcript moves.
    await app.exec('const c = document.querySelector("[data-testid=conversation]"); c.scrollTop = 0; c.dispatchEvent(new Event("scroll"));');
    const top = await app.exec(LAYOUT);
    assert.ok(top.fromBottom > 1000, 'scrolled away from the bottom');
    assertFixedParts(top, 'scrolled to the top');

    // A new turn from the bottom: the view follows the streamed answer.
    const words = Array.from({ length: 900 }, (_, i) => `word${i}`).join(' ');
    await control('script', { steps: [{ say: `Streaming: ${words}` }] });
    await app.type('[data-testid=composer] textarea', `One more question${ENTER}`);
    await app.waitFor('return !!document.querySelector("[data-kind=live-answer]")', 'the live answer');
    await app.waitFor(`const b = document.querySelector('[data-kind=live-answer]'); return b && b.textContent.includes('word60')`, 'the stream to grow');
    const streaming = await app.waitFor(FOLLOWING, 'the view following the stream', 5000);
    assertFixedParts(streaming, 'streaming');
    await app.waitFor(`const b = document.querySelector('[data-kind=live-answer]'); return b && b.textContent.includes('word120')`, 'more of the stream');
    assertFixedParts(await app.waitFor(FOLLOWING, 'the view still following', 5000), 'still streaming');

    // Scrolled up during the stream: no more following, and a way back.
    await app.exec('const c = document.querySelector("[data-testid=conversation]"); c.scrollTop = c.scrollTop - 1500; c.dispatchEvent(new Event("scroll"));');
    await app.waitFor('return !!document.querySelector(".jump-latest")', '"Jump to latest"');
    const away = await app.exec(LAYOUT);
    assert.ok(away.fromBottom > 1000 && !away.following, 'the stream does not pull the view back');
    assertFixedParts(away, 'scrolled up during the stream');
    assert.equal(await app.exec('return document.querySelector(".jump-latest").textContent'), 'Jump to latest');
    await saveScreenshot(app, 'long-conversation-jump.png', 'Jump to latest');
    await app.exec('document.querySelector(".jump-latest").click()');
    await app.waitFor(layoutWhen('layout.following && layout.fromBottom < 60 && !layout.jump'), 'the view back at the newest text');
    assertFixedParts(await app.exec(LAYOUT), 'back at the bottom');

    await app.waitFor('return [...document.querySelectorAll(".bubble.assistant")].some((b) => b.textContent.includes("word899"))', 'the whole answer', 90000);
    const done = await app.waitFor(FOLLOWING, 'the finished answer in view', 5000);
    assertFixedParts(done, 'after the turn');
  } finally {
    await app.quit();
  }
});
