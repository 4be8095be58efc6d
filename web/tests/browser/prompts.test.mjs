import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, startAgentServer, startStatic } from './harness.mjs';
import { openWorkbench, send, socketMessages, waitForMessage } from './workbenchHelpers.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

// Sent in the reverse of the slot order, without waiting for answers, so all four are open at once.
const TOGETHER = [
  { send: { type: 'question_requested', data: { question: 'Favourite colour?' } } },
  {
    send: {
      type: 'permission_required',
      data: { name: 'run_shell', arguments: { command: 'ls -la' }, reason: 'requires approval', category: 'shell' },
    },
  },
  {
    send: {
      type: 'directory_requested',
      data: { reason: 'to read the docs', path: '/home/dev/docs', writable: false },
    },
  },
  { send: { type: 'plan_proposed', data: { plan: '1. Read\n2. Write' } } },
  { delay_ms: 20000 },
];

describe('prompt slot', () => {
  it('shows plan, folder request, approval, question in order and sends each exact answer', async () => {
    await control(server, 'POST', 'script', { session_id: 's-code-1', steps: TOGETHER });
    const { page, context } = await openWorkbench(browser, server, site);
    await send(page, 'go');
    await page.waitForSelector('[data-testid="prompt-slot"][data-kind="planreq"]');
    assert.match(await page.textContent('[data-testid="plan-card"]'), /Tenvora proposed a plan/);
    await page.click('button:has-text("Approve & run")');

    await page.waitForSelector('[data-testid="prompt-slot"][data-kind="dirreq"]');
    assert.equal(await page.inputValue('.folder-request input:not([type])'), '/home/dev/docs');
    await page.check('.folder-request input[type="checkbox"]');
    await page.click('button:has-text("Grant access")');

    await page.waitForSelector('[data-testid="prompt-slot"][data-kind="approval"]');
    const labels = await page.locator('.decision-row button').allTextContents();
    assert.deepEqual(labels, ['Allow once', 'Always allow this command', 'Deny']);
    assert.match(await page.textContent('[data-testid="approval-card"] .preview-block'), /ls -la/);
    await page.click('button:has-text("Always allow this command")');

    await page.waitForSelector('[data-testid="prompt-slot"][data-kind="question"]');
    const card = page.locator('[data-testid="prompt-slot"] [data-testid="question-card"]');
    assert.equal(await card.locator('.question-text-large').textContent(), 'Favourite colour?');
    await card.locator('.question-text input').fill('blue, then green');
    await card.locator('.question-text input').press('Enter');
    await page.waitForSelector('[data-testid="prompt-slot"]', { state: 'detached' });

    await waitForMessage(server, (m) => m?.type === 'question_response');
    const answers = (await socketMessages(server)).filter((m) => m.type !== 'user_message');
    assert.deepEqual(answers, [
      { type: 'plan_response', approved: true, mode: 'auto' },
      { type: 'directory_response', granted: true, path: '/home/dev/docs', writable: true },
      { type: 'approval', decision: 'always_command' },
      { type: 'question_response', answer: 'blue, then green' },
    ]);
    await context.close();
  });

  it('sends plan feedback and a declined folder without a path', async () => {
    await control(server, 'POST', 'script', {
      session_id: 's-code-1',
      steps: [TOGETHER[2], TOGETHER[3], { delay_ms: 20000 }],
    });
    const { page, context } = await openWorkbench(browser, server, site);
    await send(page, 'go');
    await page.waitForSelector('[data-testid="plan-card"]');
    await page.click('button:has-text("Request changes")');
    await page.fill('.plan-feedback input', '  shorter please  ');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="folder-request-card"]');
    await page.click('button:has-text("Decline")');
    await waitForMessage(server, (m) => m?.type === 'directory_response');
    const answers = (await socketMessages(server)).filter((m) => m.type !== 'user_message');
    assert.deepEqual(answers, [
      { type: 'plan_response', approved: false, feedback: 'shorter please' },
      { type: 'directory_response', granted: false, writable: false },
    ]);
    assert.equal(await page.locator('[data-testid="prompt-slot"]').count(), 0);
    await context.close();
  });
});
