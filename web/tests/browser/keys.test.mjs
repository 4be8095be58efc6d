// Key hints and shortcuts follow the platform: Ctrl on Linux, Command on macOS.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { SESSION_SHOWN, control, launchBrowser, openPage, startAgentServer, startStatic } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

async function openApp(platform) {
  const opened = await openPage(browser, server, { platform });
  await opened.page.goto(`${site.url}/index.html`);
  await opened.page.waitForSelector(SESSION_SHOWN);
  return opened;
}

const hints = async (page) => {
  await page.click('.account-row');
  const settings = await page.textContent('[data-testid="account-menu"] .menu-hint');
  await page.click('.account-row');
  await page.click('[data-testid="sidebar-search"]');
  const palette = await page.locator('[data-testid="search-palette"] .palette-row kbd').first().textContent();
  await page.keyboard.press('Escape');
  return { collapse: await page.getAttribute('[data-testid="collapse-sidebar"]', 'title'), settings, palette };
};

describe('key hints and shortcuts', () => {
  it('say Ctrl and answer Ctrl on Linux, not the Super key', async () => {
    const { page, context } = await openApp('linux');
    assert.deepEqual(await hints(page), {
      collapse: 'Collapse sidebar (Ctrl+B)',
      settings: 'Ctrl+,',
      palette: 'Ctrl+1',
    });
    await page.keyboard.press('Meta+b');
    assert.equal(await page.locator('[data-testid="sidebar"]').count(), 1, 'the Super key is the desktop’s');
    await page.keyboard.press('Control+b');
    await page.waitForFunction(() => !document.querySelector('[data-testid="sidebar"]'));
    assert.equal(
      await page.getAttribute('.main-topbar button[aria-label="Show sidebar"]', 'title'),
      'Show sidebar (Ctrl+B)',
    );
    await context.close();
  });

  it('say ⌘ and answer Command on macOS', async () => {
    const { page, context } = await openApp('macos');
    assert.deepEqual(await hints(page), { collapse: 'Collapse sidebar (⌘B)', settings: '⌘ ,', palette: '⌘1' });
    await page.keyboard.press('Meta+b');
    await page.waitForFunction(() => !document.querySelector('[data-testid="sidebar"]'));
    await context.close();
  });
});
