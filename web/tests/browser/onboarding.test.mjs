import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { SESSION_SHOWN, control, launchBrowser, openPage, startAgentServer, startStatic, waitFor } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const requests = async () => (await control(server, 'GET', 'requests')).requests.filter((r) => r.kind === 'http');
const onboardedPosts = async () =>
  (await requests()).filter((r) => r.path === '/v1/settings/onboarded').map((r) => r.body);

async function seedFirstRun({ keyed = false } = {}) {
  const { providers } = await control(server, 'GET', 'state');
  await control(server, 'POST', 'seed', {
    settings: { onboarded: false },
    providers: providers.map((p) => (p.needs_key && !keyed ? { ...p, configured: false } : p)),
  });
}

// A fake shell bridge: onboarding is offered at start-up only inside the shell.
async function openShellApp(options = {}) {
  const opened = await openPage(browser, server, { bridge: {}, ...options });
  await opened.page.goto(`${site.url}/index.html`);
  return opened;
}

describe('onboarding', () => {
  it('starts with Next disabled when no model is usable; skipping anyway marks the settings onboarded', async () => {
    await seedFirstRun();
    const { page, context, errors } = await openShellApp();
    const dialog = page.locator('[data-testid="onboarding"]');
    await dialog.waitFor();
    assert.equal(await page.locator('[data-testid="onboarding-next"]').isDisabled(), true);
    await page.getByRole('button', { name: 'Skip setup' }).click();
    await page.waitForSelector('text=Nothing works without a model —');
    await page.getByRole('button', { name: 'skip anyway' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await onboardedPosts(), [{ value: true }]);
    assert.equal((await control(server, 'GET', 'state')).settings.onboarded, true);
    assert.equal(await page.locator('[data-testid="first-screen"]').getAttribute('data-view'), 'session');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('is not offered at start-up outside the shell', async () => {
    await seedFirstRun();
    const plain = await openPage(browser, server);
    await plain.page.goto(`${site.url}/index.html`);
    await plain.page.waitForSelector(SESSION_SHOWN);
    await plain.page.waitForTimeout(300);
    assert.equal(await plain.page.locator('[data-testid="onboarding"]').count(), 0);
    await plain.context.close();
  });

  it('keeps step 0 and the form open when the test on Next fails', async () => {
    await seedFirstRun();
    const { page, context } = await openShellApp();
    await page.locator('[data-testid="onboarding"] [data-provider="anthropic"]').click();
    await page.locator('[data-testid="onboarding"] [data-field="api_key"] input').fill('sk-invalid');
    const next = page.locator('[data-testid="onboarding-next"]');
    await next.click();
    await page.waitForFunction(() => !document.querySelector('[data-testid="onboarding-next"]').disabled);
    assert.equal(await page.locator('[data-testid="onboarding"] [data-step="0"]').count(), 1);
    assert.equal(await page.locator('[data-testid="onboarding"] [data-field="api_key"]').count(), 1);
    const verifies = (await requests()).filter((r) => r.path === '/v1/providers/verify');
    assert.equal(verifies.length, 1);
    assert.deepEqual(await onboardedPosts(), []);
    await context.close();
  });

  it('enables Next after a keyless provider is detected, polls on step 1 every 3 s and finishes with "work"', async () => {
    await seedFirstRun();
    const { page, context } = await openShellApp({ clock: true });
    await page.clock.runFor(2000);
    await page.locator('[data-testid="onboarding"] [data-provider="ollama"]').click();
    assert.equal(
      await page.locator('[data-testid="onboarding-next"]').isDisabled(),
      true,
      'configured but not detected here',
    );
    await page.locator('[data-testid="onboarding"] [data-testid="provider-test"]').click();
    const next = page.locator('[data-testid="onboarding-next"]');
    await page.waitForFunction(() => !document.querySelector('[data-testid="onboarding-next"]').disabled);
    await next.click();
    await page.waitForSelector('[data-testid="onboarding"] [data-step="1"]');
    const polls = async () => (await requests()).filter((r) => r.path === '/v1/cloud/status').length;
    await waitFor(async () => (await polls()) >= 1, 'the first status read');
    const first = await polls();
    assert.equal(first, 1, 'loaded at once');
    await page.clock.runFor(3100);
    await waitFor(async () => (await polls()) >= 2, 'the second status read');
    assert.equal(await polls(), 2, 'and again after 3 s');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.waitForSelector('[data-testid="onboarding"] [data-step="2"]');
    await page.clock.runFor(3100);
    await page.waitForTimeout(50);
    assert.equal(await polls(), 2, 'polling stops after step 1');
    await page.locator('[data-choice="work"]').click();
    await page.locator('[data-testid="onboarding"]').waitFor({ state: 'detached' });
    assert.deepEqual(await onboardedPosts(), [{ value: true }]);
    // A new session, and 80 ms later the side panel with its access section open.
    await page.clock.runFor(100);
    await page.waitForSelector(
      '[data-testid="session-rail"] [data-testid="access-section"] .access-head[aria-expanded="true"]',
    );
    await context.close();
  });

  it('opens again on "fennimor:open-onboarding" at step 0 and the automations choice shows Automations', async () => {
    const { page, context } = await openShellApp();
    await page.waitForSelector(SESSION_SHOWN);
    assert.equal(await page.locator('[data-testid="onboarding"]').count(), 0);
    await page.evaluate(() => window.dispatchEvent(new Event('fennimor:open-onboarding')));
    await page.waitForSelector('[data-testid="onboarding"] [data-step="0"]');
    // Providers are configured in the fixture, so Next is open at once.
    await page.locator('[data-testid="onboarding-next"]').click();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.locator('[data-choice="automations"]').click();
    await page.locator('[data-testid="onboarding"]').waitFor({ state: 'detached' });
    await page.waitForFunction(
      () => document.querySelector('[data-testid="first-screen"]').dataset.view === 'scheduled',
    );
    await context.close();
  });
});
