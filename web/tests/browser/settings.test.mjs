import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { bridgeCalls, control, launchBrowser, openPage, startAgentServer, startStatic, waitFor } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const REMOTE_OFF = {
  enabled: false,
  relay_url: 'wss://relay.example/v1/connect',
  status: 'disabled',
  desktop_id: 'D',
  devices: [],
  pairing: null,
};
const missing = (command) => ({ error: `Command ${command} not found` });

async function openSettings(options = {}) {
  const opened = await openPage(browser, server, options);
  await opened.page.goto(`${site.url}/index.html`);
  await opened.page.waitForSelector('[data-testid="first-screen"]');
  await opened.page.click('.sidebar-settings');
  await opened.page.waitForSelector('[data-testid="settings"]');
  return opened;
}
const tabLabels = (page) => page.$$eval('.settings-tab', (tabs) => tabs.map((t) => t.getAttribute('data-tab')));
const commandsCalled = async (page, name) => (await bridgeCalls(page)).filter((c) => c.command === name);
const httpRequests = async (path) =>
  (await control(server, 'GET', 'requests')).requests.filter((r) => r.kind === 'http' && r.path === path);

describe('settings in a plain browser', () => {
  it('has no Remote tab and no shell-only cards, and the Voice tab points to the desktop app', async () => {
    const { page, context } = await openSettings();
    const tabs = await tabLabels(page);
    assert.ok(tabs.includes('appearance') && tabs.includes('voice'), tabs.join());
    assert.ok(!tabs.includes('remote'), tabs.join());
    assert.equal(await page.locator('[data-testid="always-on"]').count(), 0);
    assert.equal(await page.locator('[data-testid="update-control"]').count(), 0);
    assert.equal(await page.locator('[data-testid="app-version"]').count(), 0);
    await page.click('.settings-tab[data-tab="voice"]');
    await page.waitForSelector('text=Voice Input setup is available in the Tenvora desktop app.');
    await context.close();
  });

  it('stores the sidebar count clamped, the context bar, and the files location', async () => {
    const { page, context } = await openSettings();
    const count = page.locator('[data-testid="sidebar-count"]');
    await count.fill('80');
    assert.equal(await count.inputValue(), '50');
    await count.fill('0');
    assert.equal(await count.inputValue(), '5');
    await page.click('[data-testid="context-bar"]');
    const bodies = async (path) => (await httpRequests(path)).map((r) => r.body);
    // The requests reach the server after the input that sent them, later on a busy machine.
    await waitFor(async () => (await bodies('/v1/settings/sessions-peek')).length >= 2, 'the two counts stored');
    await waitFor(async () => (await bodies('/v1/settings/context-bar')).length >= 1, 'the context bar stored');
    assert.deepEqual((await bodies('/v1/settings/sessions-peek')).slice(-2), [
      { sessions_peek: 50 },
      { sessions_peek: 5 },
    ]);
    assert.deepEqual(await bodies('/v1/settings/context-bar'), [{ context_bar: true }]);

    const field = page.locator('[data-testid="scratch-base"]');
    assert.equal(await field.inputValue(), '~/Tenvora');
    await field.fill('  ~/Work  ');
    const save = page.locator('[data-testid="files-card"] button', { hasText: /^Save$/ });
    await save.click();
    await page.waitForSelector('text=Saved. New conversations will use this location.');
    assert.deepEqual(await bodies('/v1/settings/scratch-base'), [{ path: '~/Work' }]);
    await field.fill('');
    assert.equal(await save.isDisabled(), true);
    await field.press('Enter');
    await page.waitForSelector(
      'text=Could not save the workspace location. Details: Choose a folder for new sessions.',
    );
    await context.close();
  });

  it('lists trusted workspaces and revokes one after confirmation', async () => {
    await control(server, 'POST', 'seed', {
      workspaces: {
        trusted: [
          { workspace: '/w/one', requested_commands: ['npm test'], exists: false },
          { workspace: '/w/two', requested_commands: [], exists: true },
        ],
      },
    });
    const { page, context } = await openSettings();
    const rows = page.locator('[data-testid="trusted-row"]');
    await rows.first().waitFor();
    assert.match(await rows.nth(0).textContent(), /1 project command allowance · Folder unavailable/);
    assert.match(await rows.nth(1).textContent(), /No project command allowances currently declared/);
    page.once('dialog', (d) => {
      assert.equal(d.message(), 'Revoke command trust for /w/one?');
      d.accept();
    });
    await rows.nth(0).locator('button').click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="trusted-row"]').length === 1);
    assert.deepEqual(
      (await httpRequests('/v1/workspaces/trust')).map((r) => r.body),
      [{ path: '/w/one', trusted: false }],
    );
    await context.close();
  });

  it('switches the theme with the segmented choice', async () => {
    const { page, context } = await openSettings();
    await page.click('[data-testid="theme-choice"] button[data-value="dark"]');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(
      await page.getAttribute('[data-testid="theme-choice"] button[data-value="dark"]', 'aria-pressed'),
      'true',
    );
    await context.close();
  });

  for (const [name, faults, opened] of [
    ['"Run setup again" opens onboarding once the server took it', null, 1],
    ['"Run setup again" does not open onboarding when the request fails', { non_json: ['/v1/settings/onboarded'] }, 0],
  ]) {
    it(name, async () => {
      const { page, context } = await openSettings();
      if (faults) await control(server, 'POST', 'faults', faults);
      await page.evaluate(() => {
        window.__onboarding = 0;
        window.addEventListener(
          'fennimor:open-onboarding',
          (e) => {
            window.__onboarding += 1;
            e.stopImmediatePropagation();
          },
          { capture: true },
        );
      });
      await page.click('text=Run setup again');
      await waitFor(async () => (await httpRequests('/v1/settings/onboarded')).length > 0, 'the onboarded write');
      await page.waitForTimeout(100);
      assert.deepEqual(
        (await httpRequests('/v1/settings/onboarded')).map((r) => r.body),
        [{ value: false }],
      );
      assert.equal(await page.evaluate(() => window.__onboarding), opened);
      await context.close();
    });
  }
});

describe('settings inside the shell', () => {
  it('shows the Remote tab, the version, and drives the always-on switches with the exact commands', async () => {
    const bridge = {
      get_app_version: { value: ' 0.4.1 ' },
      get_autostart: { value: true },
      set_autostart: { value: false },
      get_keep_awake: missing('get_keep_awake'),
      set_keep_awake: { value: true },
      remote_get_state: { value: REMOTE_OFF },
      check_for_update: { value: null },
    };
    const { page, context } = await openSettings({ bridge });
    assert.ok((await tabLabels(page)).includes('remote'));
    await page.waitForSelector('[data-testid="app-version"]');
    assert.equal(await page.textContent('[data-testid="app-version"]'), ' · Version 0.4.1');
    const autostart = page.locator('[data-testid="autostart"]');
    const keepAwake = page.locator('[data-testid="keep-awake"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="autostart"]').checked);
    assert.equal(await keepAwake.isChecked(), false, 'a failed read shows off');
    await autostart.click();
    await page.waitForFunction(() => !document.querySelector('[data-testid="autostart"]').checked);
    await keepAwake.click();
    await page.waitForFunction(() => document.querySelector('[data-testid="keep-awake"]').checked);
    assert.deepEqual(await commandsCalled(page, 'set_autostart'), [
      { command: 'set_autostart', args: { enabled: false } },
    ]);
    assert.deepEqual(await commandsCalled(page, 'set_keep_awake'), [
      { command: 'set_keep_awake', args: { enabled: true } },
    ]);

    await page.evaluate(() =>
      window.__setBridgeAnswer('set_keep_awake', { error: 'Command set_keep_awake not found' }),
    );
    await keepAwake.click();
    await page.waitForFunction(() => !document.querySelector('[data-testid="keep-awake"]').checked);
    assert.deepEqual((await commandsCalled(page, 'set_keep_awake')).at(-1).args, { enabled: false });
    await context.close();
  });

  it('a manual check says when there is nothing new, or that checking failed', async () => {
    const { page, context } = await openSettings({ bridge: { check_for_update: { value: null } } });
    await page.click('[data-testid="update-control"] button');
    await page.waitForSelector("text=You're on the latest version.");
    await page.evaluate(() => window.__setBridgeAnswer('check_for_update', { error: 'Relay request failed' }));
    await page.click('[data-testid="update-control"] button');
    await page.waitForSelector("text=Couldn't check right now — try again later.");
    await context.close();
  });

  it('Voice tab: missing dictation commands leave the status unknown without an alert', async () => {
    const bridge = { get_dictation_status: missing('get_dictation_status'), remote_get_state: { value: REMOTE_OFF } };
    const { page, context } = await openSettings({ bridge });
    const before = (await commandsCalled(page, 'get_dictation_status')).length;
    await page.click('.settings-tab[data-tab="voice"]');
    await page.waitForSelector('[data-testid="voice-model"]');
    assert.match(await page.textContent('[data-testid="voice-device"]'), /Checking compatibility…/);
    assert.equal(await page.locator('text=Download model').isDisabled(), true);
    assert.equal(await page.locator('[role="alert"]').count(), 0);
    assert.equal((await commandsCalled(page, 'get_dictation_status')).length, before + 1);
    await context.close();
  });

  it('Voice tab: a download the shell refuses shows the mapped failure', async () => {
    const bridge = {
      get_dictation_status: {
        value: {
          supported: true,
          model_installed: false,
          model_verified: false,
          test_passed: false,
          recording: false,
          model_bytes: 147964211,
          device_summary: 'macOS 14.5 · Apple Silicon',
          compatibility_reason: null,
        },
      },
      download_dictation_model: missing('download_dictation_model'),
    };
    const { page, context } = await openSettings({ bridge });
    await page.click('.settings-tab[data-tab="voice"]');
    await page.click('text=Download model');
    await page.waitForSelector('[role="alert"]');
    assert.equal(
      await page.textContent('[role="alert"]'),
      'Voice input failed. Details: Command download_dictation_model not found',
    );
    assert.match(await page.textContent('[data-testid="voice-device"]'), /● Compatible/);
    await context.close();
  });
});

describe('update banner', () => {
  it('appears on every view after the first automatic check; a failed download still offers install', async () => {
    const bridge = {
      check_for_update: { value: { version: '2.0.0', notes: '' } },
      download_update: { error: 'Download request failed with status: 404' },
      install_update: { error: 'bad signature' },
    };
    const { page, context } = await openPage(browser, server, { bridge, clock: true });
    await page.goto(`${site.url}/index.html`);
    await page.clock.runFor(2000);
    await page.waitForSelector('[data-testid="first-screen"]');
    assert.equal(await page.locator('[data-testid="update-banner"]').count(), 0);
    await page.clock.runFor(15_000);
    await page.waitForSelector('[data-testid="update-banner"][data-phase="fallback"]');
    assert.match(
      await page.textContent('[data-testid="update-banner"]'),
      /Update available.*Tenvora 2\.0\.0 is ready to install\./,
    );
    await page.click('[data-testid="update-banner"] >> text=Install update');
    await page.waitForSelector('[data-testid="update-banner"][data-phase="installError"]');
    assert.match(
      await page.textContent('[data-testid="update-banner"]'),
      /The update couldn't be installed\. Try again later\./,
    );
    assert.equal((await commandsCalled(page, 'install_update')).length, 1);

    await page.click('.sidebar-settings');
    assert.equal(await page.textContent('[data-testid="update-control"] button'), 'Install update · v2.0.0');
    await page.locator('[data-testid="update-banner"]').getByRole('button', { name: 'Later', exact: true }).click();
    await page.waitForSelector('[data-testid="update-banner"]', { state: 'detached' });
    assert.equal((await commandsCalled(page, 'clear_pending_update')).length, 1);
    assert.equal(await page.textContent('[data-testid="update-control"] button'), 'Check for updates');
    await context.close();
  });
});
