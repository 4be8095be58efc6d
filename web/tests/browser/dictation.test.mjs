import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { bridgeCalls, control, launchBrowser, startAgentServer, startStatic } from './harness.mjs';
import { openWorkbench } from './workbenchHelpers.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const READY = { supported: true, model_verified: true, test_passed: true, recording: false };
const shell = (overrides = {}) => ({
  get_dictation_status: { value: READY },
  start_dictation: { value: { ...READY, recording: true } },
  dictation_level: { value: 0.5 },
  stop_dictation: { value: ' hello ' },
  cancel_dictation: { value: null },
  ...overrides,
});
const commands = async (page) => (await bridgeCalls(page)).map((c) => c.command);

describe('dictation through the shell commands', () => {
  it('records with a level meter and appends the transcript to the text', async () => {
    const { page, context } = await openWorkbench(browser, server, site, 's-code-1', { bridge: shell() });
    await page.fill('.composer-input', 'Draft  ');
    await page.click('button[aria-label="Start dictation"]');
    await page.waitForSelector('[data-testid="level-row"]');
    await page.waitForFunction(() => [...document.querySelectorAll('.level-bar')].at(-1)?.style.height === '16px');
    assert.equal(await page.locator('.level-bar').count(), 14);
    await page.click('button[aria-label="Stop dictation"]');
    await page.waitForFunction(() => document.querySelector('.composer-input').value === 'Draft hello');
    await page.waitForSelector('[data-testid="level-row"]', { state: 'detached' });
    const called = await commands(page);
    for (const command of ['get_dictation_status', 'start_dictation', 'dictation_level', 'stop_dictation'])
      assert.ok(called.includes(command), command);
    await context.close();
  });

  it('Escape cancels a recording without transcribing', async () => {
    const { page, context } = await openWorkbench(browser, server, site, 's-code-1', { bridge: shell() });
    await page.click('button[aria-label="Start dictation"]');
    await page.waitForSelector('[data-testid="level-row"]');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.command === 'cancel_dictation'));
    await page.waitForSelector('[data-testid="level-row"]', { state: 'detached' });
    assert.ok(!(await commands(page)).includes('stop_dictation'));
    await context.close();
  });

  it('an Escape pressed in the task that draws the level row still cancels', async () => {
    const { page, context } = await openWorkbench(browser, server, site, 's-code-1', { bridge: shell() });
    // Pressed from a mutation observer, in the task that draws the row.
    await page.evaluate(() => {
      new MutationObserver((_, observer) => {
        if (!document.querySelector('[data-testid="level-row"]')) return;
        observer.disconnect();
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.click('button[aria-label="Start dictation"]');
    await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.command === 'cancel_dictation'));
    await page.waitForSelector('[data-testid="level-row"]', { state: 'detached' });
    assert.ok(!(await commands(page)).includes('stop_dictation'));
    await context.close();
  });

  const FAILURES = [
    [
      'a refused start shows the text of its kind',
      { start_dictation: { error: { kind: 'unsupported', message: 'Voice Input is not supported on this device.' } } },
      'Voice input is not supported on this device.',
    ],
    ['a start that does not record', { start_dictation: { value: READY } }, 'Could not start the microphone.'],
    [
      'an unknown engine error',
      { start_dictation: { error: 'No microphone is available.' } },
      'Voice input failed. Details: No microphone is available.',
    ],
  ];
  for (const [name, overrides, text] of FAILURES) {
    it(name, async () => {
      const { page, context } = await openWorkbench(browser, server, site, 's-code-1', { bridge: shell(overrides) });
      await page.click('button[aria-label="Start dictation"]');
      await page.waitForSelector('.composer-alert');
      assert.equal(await page.textContent('.composer-alert'), text);
      await context.close();
    });
  }

  it('sends the user to the voice settings while dictation is not set up', async () => {
    const { page, context } = await openWorkbench(browser, server, site, 's-code-1', {
      bridge: shell({ get_dictation_status: { value: { ...READY, test_passed: false } } }),
    });
    await page.click('button[aria-label="Configure Voice Input in Settings"]');
    await page.waitForFunction(() => window.__configureVoice === 1);
    assert.ok(!(await commands(page)).includes('start_dictation'));
    await context.close();
  });
});
