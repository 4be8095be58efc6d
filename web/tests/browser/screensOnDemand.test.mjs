// Settings, Integrations and Scheduled tasks arrive on first use: the first screen fetches none of
// them, each opens when asked, and a screen whose file cannot be fetched says so and can be retried.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, openPage, startAgentServer, startStatic } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const SCREENS = [
  {
    name: 'Settings',
    file: /\/assets\/SettingsView-[\w-]+\.js$/,
    open: (page) => page.click('.sidebar-settings'),
    shown: '[data-testid="settings"] [data-testid="general-settings"]',
  },
  {
    name: 'Integrations',
    file: /\/assets\/IntegrationsPage-[\w-]+\.js$/,
    open: async (page) => {
      await page.click('.account-row');
      await page.click('[data-testid="account-menu"] button:has-text("Connectors")');
    },
    shown: '[data-testid="view-integrations"] .connector-row',
  },
  {
    name: 'Scheduled tasks',
    file: /\/assets\/ScheduledPage-[\w-]+\.js$/,
    open: (page) => page.locator('.sidebar-nav', { hasText: 'Automations' }).click(),
    shown: '[data-testid="view-scheduled"] .automation-card',
  },
];
const ON_DEMAND =
  /\/assets\/(SettingsView|GeneralSettings|IntegrationsPage|ScheduledPage|InboxPage|AuditPage|PersonaPage|OnboardingDialog|locale-(?!main-)[\w-]+)-[\w-]+\.js$/;

/** The page with its script requests recorded. */
async function openApp(options) {
  const opened = await openPage(browser, server, options);
  const scripts = [];
  opened.page.on('request', (request) => {
    if (request.url().endsWith('.js')) scripts.push(new URL(request.url()).pathname);
  });
  return { ...opened, scripts };
}

describe('screens on demand', () => {
  it('leaves every screen out of the first screen and brings each one on first use', async () => {
    const { page, context, errors, scripts } = await openApp();
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="first-screen"]');
    assert.deepEqual(
      scripts.filter((s) => ON_DEMAND.test(s)),
      [],
    );

    for (const screen of SCREENS) {
      await screen.open(page);
      await page.waitForSelector(screen.shown);
      assert.equal(scripts.filter((s) => screen.file.test(s)).length, 1, `${screen.name} fetched once`);
    }
    // A second opening draws from what is here.
    const before = scripts.length;
    await SCREENS[0].open(page);
    await page.waitForSelector(SCREENS[0].shown);
    assert.equal(scripts.length, before);
    assert.deepEqual(errors, []);
    await context.close();
  });

  for (const screen of SCREENS) {
    it(`shows a failed fetch of ${screen.name} with a retry that brings the screen`, async () => {
      const { page, context, errors } = await openApp();
      let refused = 0;
      await page.route(screen.file, (route) => {
        refused++;
        return route.abort();
      });
      await page.goto(`${site.url}/index.html`);
      await page.waitForSelector('[data-testid="first-screen"]');

      await screen.open(page);
      const alert = page.locator('.main [role="alert"]');
      await alert.waitFor();
      assert.match(await alert.textContent(), /This screen could not be loaded\./);
      assert.ok(refused >= 1);
      assert.equal(await page.locator('.sidebar-settings').isVisible(), true, 'the rest of the window stays');
      assert.equal(await page.locator(screen.shown).count(), 0);

      await page.unroute(screen.file);
      await alert.locator('button', { hasText: 'Try again' }).click();
      await page.waitForSelector(screen.shown);
      assert.equal(await page.locator('.main [role="alert"]').count(), 0);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it("brings a screen's texts in the page's locale with it", async () => {
    const french = JSON.parse(
      readFileSync(new URL('../../src/i18n/feature/scheduled/fr.json', import.meta.url), 'utf8'),
    );
    const { page, context, errors, scripts } = await openApp();
    await page.addInitScript(() => localStorage.setItem('tenvora:locale', 'fr'));
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="first-screen"]');
    assert.deepEqual(
      scripts.filter((s) => /\/locale-/.test(s) && !/-fr-/.test(s) && !/locale-main-/.test(s)),
      [],
      'no other locale of the feature catalogs is fetched',
    );
    await page.locator('.sidebar-nav:not([data-testid="sidebar-search"])').click();
    const remove = page.locator('[data-testid="view-scheduled"] .automation-card .icon-button').first();
    await remove.waitFor();
    assert.equal(await remove.getAttribute('title'), french['scheduled.deleteTitle']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
