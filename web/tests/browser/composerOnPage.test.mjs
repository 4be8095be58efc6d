// The composer as the conversation view mounts it, on the page as shipped.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, openPage, startAgentServer, startStatic } from './harness.mjs';
import { socketMessages, waitForMessage } from './workbenchHelpers.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

describe('composer in the conversation', () => {
  it('a turn that ends in an error offers Retry, which sends retry', async () => {
    await control(server, 'POST', 'script', { steps: [{ error: 'model overloaded' }] });
    const { page, context } = await openPage(browser, server);
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('.composer-input');
    await page.waitForSelector('button[aria-label="Send"]:not([disabled])');
    await page.fill('.composer-input', 'summarize the notes');
    await page.keyboard.press('Enter');
    await page.click('button:has-text("Retry")');
    await waitForMessage(server, (m) => m?.type === 'retry');
    const types = (await socketMessages(server)).map((m) => m.type);
    assert.deepEqual(types, ['user_message', 'retry']);
    await context.close();
  });
});
