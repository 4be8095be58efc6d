// Settings' "Create with Tenvora" opens a new conversation with the build-a-skill prompt in the composer.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, openPage, startAgentServer, startStatic } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

async function openSkillsTab(page) {
  await page.click('.sidebar-settings');
  await page.waitForSelector('[data-testid="settings"]');
  await page.click('.settings-tab[data-tab="skills"]');
  await page.click('.add-skill > button');
  await page.click('[data-entry="create"]');
}

describe('create a skill from settings', () => {
  it('starts a new conversation with the prompt in the composer, and the prompt does not come back later', async () => {
    const { page, context, errors } = await openPage(browser, server);
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('.composer-input');
    await page.fill('.composer-input', 'an unsent draft');
    await openSkillsTab(page);

    const input = page.locator('.composer-input');
    await input.waitFor();
    assert.equal(await input.inputValue(), 'Build a new skill for me: (describe what the skill should do)');
    assert.equal(await input.evaluate((el) => el === document.activeElement), true);

    await input.fill('');
    await page.click('.sidebar-settings');
    await page.waitForSelector('[data-testid="settings"]');
    await page.click('.sidebar-new');
    await input.waitFor();
    assert.equal(await input.inputValue(), '');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
