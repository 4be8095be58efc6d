import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { SESSION_SHOWN, control, launchBrowser, openPage, startAgentServer, startStatic } from './harness.mjs';
import { openWorkbench, socketMessages, waitForMessage } from './workbenchHelpers.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

/** The focused control: its text, or its title for a button that shows none. */
const focused = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    return active === document.body ? 'page' : active.textContent.trim() || active.getAttribute('title');
  });

describe('menus by keyboard', () => {
  it("the composer's mode menu: arrows move, Enter chooses once, focus goes back to its button", async () => {
    const { page, context } = await openWorkbench(browser, server, site);
    const pill = page.locator('button[title^="Mode: Ask for approval"]');
    await pill.focus();
    await page.keyboard.press('ArrowDown');
    assert.match(await focused(page), /^Ask for approval ✓/);
    await page.keyboard.press('ArrowDown');
    assert.match(await focused(page), /^Full access/);
    await page.keyboard.press('Enter');
    await waitForMessage(server, (m) => m?.type === 'set_mode');
    assert.equal(await page.locator('.mode-menu').count(), 0);
    assert.match(await focused(page), /^Full access$/);
    assert.deepEqual(
      (await socketMessages(server)).filter((m) => m.type === 'set_mode'),
      [{ type: 'set_mode', mode: 'auto' }],
    );

    await page.keyboard.press('Enter');
    await page.locator('.mode-menu').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.mode-menu').count(), 0);
    assert.match(await focused(page), /^Full access$/);
    await context.close();
  });

  it('the account menu: Home, End and wrapping arrows, Escape hands focus back', async () => {
    const { page, context } = await openPage(browser, server);
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector(SESSION_SHOWN);
    await page.locator('.account-row').focus();
    await page.keyboard.press('Enter');
    await page.locator('[data-testid="account-menu"]').waitFor();
    assert.match(await focused(page), /^Inbox/);
    await page.keyboard.press('End');
    assert.equal(await focused(page), 'Activity');
    await page.keyboard.press('ArrowDown');
    assert.match(await focused(page), /^Inbox/);
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(page), 'Activity');
    await page.keyboard.press('Home');
    assert.match(await focused(page), /^Inbox/);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[data-testid="account-menu"]').count(), 0);
    assert.equal(await focused(page), await page.locator('.account-row').textContent());
    await context.close();
  });
});
