// The session socket lost under a running turn: what the user sends meanwhile is kept, goes out
// once the socket is back, and is marked not sent, with a way to send it again, when it never is.
// Every pause before a new attempt runs on the page's paused fake clock.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, openPage, pauseClock, startAgentServer, startStatic, waitFor } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const PAUSES = [1000, 2000, 4000, 8000, 15000, 15000];

const recorded = async () => (await control(server, 'GET', 'requests')).requests;
const sessionTraffic = async () =>
  (await recorded()).filter((r) => r.kind === 'ws' && r.path.startsWith('/ws/session/'));
const userMessages = async () =>
  (await sessionTraffic())
    .filter((r) => r.method === 'MESSAGE' && r.message?.type === 'user_message')
    .map((r) => r.message.text);

async function openApp() {
  const opened = await openPage(browser, server, { clock: true });
  const { page } = opened;
  await page.goto(`${site.url}/index.html`);
  await page.clock.runFor(2000);
  await page.waitForSelector('.model-label[data-connected="true"]', { state: 'attached' });
  // From here on, time moves only when the test says so.
  await pauseClock(page);
  await page.click('.sidebar-new');
  await waitFor(
    async () => (await sessionTraffic()).filter((r) => r.method === 'OPEN').length === 2,
    'the new session’s socket',
  );
  await page.waitForSelector('.model-label[data-connected="true"]', { state: 'attached' });
  return opened;
}

async function sendFromComposer(page, text) {
  await page.fill('[data-testid="composer"] textarea', text);
  await page.press('[data-testid="composer"] textarea', 'Enter');
}

const lineState = (page) =>
  page.evaluate(() => document.querySelector('[data-testid="connection-line"]')?.dataset.state ?? null);
const bubble = (page, text) => page.locator('.bubble.user', { hasText: text });

describe('a lost session socket', () => {
  it('keeps the running app and says it reconnects when the socket is lost right after start-up', async () => {
    const { page, context, errors } = await openPage(browser, server, { clock: true });
    // The page's clock stands still from the start: the splash's grace never runs out.
    await pauseClock(page);
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('.model-label[data-connected="true"]', { state: 'attached' });
    await control(server, 'POST', 'faults', { drop_sockets: true });
    await waitFor(async () => (await lineState(page)) === 'waiting', 'the reconnecting line');
    assert.equal(await page.locator('[data-testid="splash"]').count(), 0);
    assert.equal(await page.locator('[data-testid="composer"]').count(), 1);

    await page.clock.runFor(PAUSES[0]);
    // The label counts a socket that is back but still reading up as connected; the line stays
    // until the read-up is done.
    await page.waitForSelector('[data-testid="connection-line"]', { state: 'detached' });
    assert.equal(await page.locator('.model-label[data-connected="true"]').count(), 1);
    assert.equal((await sessionTraffic()).filter((r) => r.method === 'OPEN').length, 2);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('keeps a message typed meanwhile and sends it after the reconnection, once and in order', async () => {
    const { page, context, errors } = await openApp();
    await control(server, 'POST', 'script', {
      steps: [{ say: 'Working on it.' }, { drop: true }, { delay_ms: 1500 }, { say: 'Finished while you were away.' }],
    });
    await sendFromComposer(page, 'First');
    await waitFor(async () => (await lineState(page)) === 'waiting', 'the reconnecting line');
    assert.match(await page.textContent('[data-testid="connection-line"]'), /reconnecting/);

    await sendFromComposer(page, 'Second');
    await page.waitForSelector('.bubble.user[data-delivery="queued"] >> text=Second');
    assert.equal(
      await bubble(page, 'Second').locator('[data-testid="delivery-mark"]').textContent(),
      'Waiting to send…',
    );
    assert.deepEqual(await userMessages(), ['First']);

    // Not a moment before the first pause is over.
    await page.clock.runFor(PAUSES[0] - 50);
    assert.equal((await sessionTraffic()).filter((r) => r.method === 'OPEN').length, 2);
    await page.clock.runFor(50);
    // On a busy machine the page may set its reconnection's timer a moment after the line said
    // so: the clock goes on in small steps until the message is at the server.
    await waitFor(async () => {
      if ((await userMessages()).length === 2) return true;
      await page.clock.runFor(100);
      return false;
    }, 'the second message at the server');
    const traffic = await sessionTraffic();
    const opens = traffic.map((r, i) => (r.method === 'OPEN' ? i : -1)).filter((i) => i >= 0);
    const second = traffic.findIndex((r) => r.message?.text === 'Second');
    assert.equal(opens.length, 3, 'the first socket, the new session’s, the reconnection');
    assert.ok(second > opens[2], 'sent on the new socket');
    assert.deepEqual(await userMessages(), ['First', 'Second']);

    // The turn the lost socket did not see is read back; the new message is answered normally.
    await page.waitForSelector('.bubble.assistant >> text=You said: Second');
    assert.match(await page.textContent('[data-testid="conversation"]'), /Finished while you were away\./);
    assert.equal(await bubble(page, 'Second').getAttribute('data-delivery'), null);
    assert.equal(await page.locator('[data-testid="connection-line"]').count(), 0);
    assert.equal(await page.locator('.notice-line', { hasText: 'rejected' }).count(), 0);
    assert.deepEqual(await userMessages(), ['First', 'Second']);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('marks a message not sent when the server cannot be reached, and sending it again delivers it once', async () => {
    const { page, context } = await openApp();
    await control(server, 'POST', 'faults', { refuse_sockets: true, drop_sockets: true });
    await waitFor(async () => (await lineState(page)) === 'waiting', 'the reconnecting line');
    await sendFromComposer(page, 'Are you there?');
    for (const pause of PAUSES) {
      const before = (await sessionTraffic()).filter((r) => r.method === 'OPEN').length;
      await page.clock.runFor(pause);
      await waitFor(
        async () => (await sessionTraffic()).filter((r) => r.method === 'OPEN').length === before + 1,
        'the next attempt',
      );
      await waitFor(async () => ['waiting', 'offline'].includes(await lineState(page)), 'the attempt to fail');
    }
    assert.equal(await lineState(page), 'offline');
    assert.match(await page.textContent('[data-testid="connection-line"]'), /Can’t reach the agent/);
    const message = bubble(page, 'Are you there?');
    assert.equal(await message.getAttribute('data-delivery'), 'unsent');
    assert.match(await message.locator('[data-testid="delivery-mark"]').textContent(), /^Not sent/);
    assert.deepEqual(await userMessages(), []);
    // Given up: no further attempt however long the page waits.
    const attempts = (await sessionTraffic()).filter((r) => r.method === 'OPEN').length;
    await page.clock.runFor(120_000);
    assert.equal((await sessionTraffic()).filter((r) => r.method === 'OPEN').length, attempts);

    await control(server, 'POST', 'faults', { refuse_sockets: false });
    await message.locator('.resend-button').click();
    await page.waitForSelector('.bubble.assistant >> text=You said: Are you there?');
    assert.deepEqual(await userMessages(), ['Are you there?']);
    assert.equal(await message.getAttribute('data-delivery'), null);
    assert.equal(await page.locator('[data-testid="connection-line"]').count(), 0);
    await context.close();
  });
});

describe('answers while the session socket is down', () => {
  const ASK = { question: { question: 'Proceed?', options: ['Go', 'Stop'] } };

  it('says the turn waits for the user, records the answer and sends it after the reconnection', async () => {
    const { page, context } = await openApp();
    await control(server, 'POST', 'script', { steps: [ASK, { say: 'Going.' }] });
    await sendFromComposer(page, 'Ask me');
    const card = page.locator('[data-testid="question-card"]');
    await card.waitFor();
    assert.equal(await page.textContent('.status-line.waiting'), 'Waiting for your answer…');
    await control(server, 'POST', 'faults', { drop_sockets: true });
    await waitFor(async () => (await lineState(page)) === 'waiting', 'the reconnecting line');
    await card.locator('.question-option >> text=Go').click();
    assert.equal(await card.count(), 0);
    const record = page.locator('.question-record');
    assert.match(await record.textContent(), /^Proceed\? Answered: GoWaiting to send…$/);

    await page.clock.runFor(PAUSES[0]);
    await page.waitForSelector('.bubble.assistant >> text=Going.');
    const answers = (await sessionTraffic())
      .filter((r) => r.message?.type === 'question_response')
      .map((r) => r.message);
    assert.deepEqual(answers, [{ type: 'question_response', answer: 'Go' }]);
    assert.equal(await record.textContent(), 'Proceed? Answered: Go');
    await context.close();
  });

  it('reopens the question with a note when the answer never went out; answering again sends it once', async () => {
    const { page, context } = await openApp();
    await control(server, 'POST', 'script', { steps: [ASK, { say: 'Going.' }] });
    await sendFromComposer(page, 'Ask me');
    const card = page.locator('[data-testid="question-card"]');
    await card.waitFor();
    await control(server, 'POST', 'faults', { refuse_sockets: true, drop_sockets: true });
    await waitFor(async () => (await lineState(page)) === 'waiting', 'the reconnecting line');
    await card.locator('.question-option >> text=Go').click();
    for (const pause of PAUSES)
      await page.clock
        .runFor(pause)
        .then(() => waitFor(async () => (await lineState(page)) !== 'connecting', 'the attempt'));
    await waitFor(async () => (await lineState(page)) === 'offline', 'giving up');
    await card.waitFor();
    assert.match(await page.textContent('[data-testid="prompt-slot"] .prompt-not-sent'), /Your answer was not sent/);

    await control(server, 'POST', 'faults', { refuse_sockets: false });
    await card.locator('.question-option >> text=Go').click();
    await page.waitForSelector('.bubble.assistant >> text=Going.');
    const answers = (await sessionTraffic()).filter((r) => r.message?.type === 'question_response');
    assert.equal(answers.length, 1);
    await context.close();
  });

  it('keeps an answer the socket refused before its close was heard, and sends it after the reconnection', async () => {
    const { page, context } = await openApp();
    await control(server, 'POST', 'script', { steps: [ASK, { say: 'Going.' }] });
    await sendFromComposer(page, 'Ask me');
    const card = page.locator('[data-testid="question-card"]');
    await card.waitFor();
    // The socket reads as closed while its close event has not arrived.
    await page.evaluate(() => {
      window.__readyState = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'readyState');
      Object.defineProperty(WebSocket.prototype, 'readyState', { configurable: true, get: () => WebSocket.CLOSED });
    });
    await card.locator('.question-option >> text=Go').click();
    await page.waitForSelector('.question-record [data-delivery="queued"]');
    assert.equal((await sessionTraffic()).filter((r) => r.message?.type === 'question_response').length, 0);
    await page.evaluate(() => Object.defineProperty(WebSocket.prototype, 'readyState', window.__readyState));
    await control(server, 'POST', 'faults', { drop_sockets: true });
    await waitFor(async () => (await lineState(page)) === 'waiting', 'the reconnecting line');
    await page.clock.runFor(PAUSES[0]);
    await page.waitForSelector('.bubble.assistant >> text=Going.');
    assert.equal((await sessionTraffic()).filter((r) => r.message?.type === 'question_response').length, 1);
    await context.close();
  });
});
