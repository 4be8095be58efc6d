import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, openPage, startAgentServer, startStatic, waitFor } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const writes = async () =>
  (await control(server, 'GET', 'requests')).requests
    .filter((r) => r.kind === 'http' && r.method !== 'GET' && r.path.startsWith('/v1/automations'))
    .map((r) => [r.method, r.path, r.body]);

async function openScheduled() {
  const opened = await openPage(browser, server);
  const { page } = opened;
  await page.goto(`${site.url}/index.html`);
  await page.waitForSelector('[data-testid="first-screen"]');
  await page.locator('.sidebar-nav', { hasText: 'Automations' }).click();
  await page.waitForSelector('[data-testid="view-scheduled"] .automation-card');
  await control(server, 'DELETE', 'requests');
  return opened;
}

const cardLine = (page, id) => page.locator(`.automation-card[data-automation="${id}"] .automation-line`).textContent();

describe('automation list', () => {
  it('describes each automation and deletes one from its card at once', async () => {
    const { page, context, errors } = await openScheduled();
    assert.match(await cardLine(page, 'auto_1'), /^Every day · 08:00 · next .+2026.* · 2 runs · last Completed$/);
    assert.equal(await cardLine(page, 'auto_2'), 'Paused · next — · 0 runs');
    await page.getByRole('button', { name: 'Delete Folder cleanup' }).click();
    await page.waitForSelector('.automation-card[data-automation="auto_2"]', { state: 'detached' });
    assert.deepEqual(await writes(), [['DELETE', '/v1/automations/auto_2', null]]);
    assert.equal(await page.locator('[data-testid="automation-detail"]').count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('shows the empty text when the server has no automations', async () => {
    const { page, context } = await openScheduled();
    await page.getByRole('button', { name: 'Delete Folder cleanup' }).click();
    await page.getByRole('button', { name: 'Delete Morning brief' }).click();
    await page.waitForSelector('[data-testid="automations-empty"]');
    await context.close();
  });

  it('creates an automation from the form and opens its detail', async () => {
    const { page, context } = await openScheduled();
    await page.click('[data-testid="automation-new"]');
    const create = page.locator('[data-testid="automation-create"]');
    assert.equal(await create.isDisabled(), true);
    await page.fill('[data-testid="automation-title"]', '  Standup notes ');
    assert.equal(await create.isDisabled(), true, 'instructions still empty');
    await page.fill('[data-testid="automation-instructions"]', ' Write the notes. ');
    await page.fill('[data-testid="new-automation"] [data-testid="schedule-time"]', '07:05');
    await page.selectOption('[data-testid="new-automation"] [data-testid="schedule-repeat"]', 'weekends');
    await create.click();
    await page.waitForSelector('[data-testid="automation-detail"] h1');
    const id = await page.getAttribute('[data-testid="automation-detail"]', 'data-automation');
    assert.ok(!['auto_1', 'auto_2'].includes(id), id);
    const sent = await writes();
    assert.deepEqual(sent, [
      ['POST', '/v1/automations', { title: 'Standup notes', instructions: 'Write the notes.', cron: '5 7 * * 0,6' }],
      ['POST', `/v1/automations/${id}/seen`, null],
    ]);
    assert.equal(await page.locator('.automation-detail-head h1').textContent(), 'Standup notes');
    assert.match(
      await page.locator('[data-testid="automation-state"]').textContent(),
      /^Active · next .+ · Weekends · 07:05$/,
    );
    await context.close();
  });
});

describe('automation detail', () => {
  it('reads the "new" baseline before marking the runs seen, however slow the read', async () => {
    const { page, context } = await openScheduled();
    const automationRequests = async () =>
      (await control(server, 'GET', 'requests')).requests
        .filter((r) => r.kind === 'http' && r.path.startsWith('/v1/automations/auto_1'))
        .map((r) => `${r.method} ${r.path}`);
    // Hold the detail's read back; a seen mark sent beside it would reach the server first.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route(/\/v1\/automations\/auto_1$/, async (route) => {
      await held;
      await route.continue();
    });
    await page.click('.automation-card[data-automation="auto_1"]');
    await waitFor(async () => (await automationRequests()).length > 0, 'a request', 500).catch(() => undefined);
    release();
    await page.waitForSelector('[data-testid="automation-runs"]');
    await waitFor(async () => (await automationRequests()).length === 2, 'the read and the seen mark');
    assert.deepEqual(await automationRequests(), ['GET /v1/automations/auto_1', 'POST /v1/automations/auto_1/seen']);
    assert.equal(await page.locator('.run-row .scheduled-badge').count(), 2);
    await context.close();
  });

  it('lists runs, pauses, edits and revokes with the exact requests', async () => {
    const { page, context } = await openScheduled();
    await page.click('.automation-card[data-automation="auto_1"]');
    await page.waitForSelector('[data-testid="automation-runs"]');
    const rows = page.locator('.run-row');
    assert.equal(await rows.count(), 2);
    const first = await rows.nth(0).textContent();
    assert.match(first, /^new.*Completed.*Scheduled.*1 file.*Open ›.*Brief saved\.$/);
    const second = await rows.nth(1).textContent();
    assert.match(second, /^new.*Failed.*Catch-up.*Gmail is not connected\.$/);
    assert.match(second, /Open ›/);
    // The runs can be drawn before the server has the seen mark.
    await waitFor(async () => (await writes()).length > 0, 'the seen mark');
    assert.deepEqual(await writes(), [['POST', '/v1/automations/auto_1/seen', null]]);

    await page.click('[data-testid="automation-enabled"]');
    await waitFor(
      async () => (await page.locator('[data-testid="automation-state"]').textContent()).startsWith('Paused · '),
      'paused',
    );
    await page.click('[data-testid="automation-edit"]');
    assert.equal(await page.inputValue('[data-testid="automation-detail"] [data-testid="schedule-time"]'), '08:00');
    assert.equal(await page.inputValue('[data-testid="automation-detail"] [data-testid="schedule-repeat"]'), 'daily');
    await page.fill('[data-testid="edit-title"]', 'Brief ');
    await page.selectOption('[data-testid="automation-detail"] [data-testid="schedule-repeat"]', 'weekdays');
    await page.click('[data-testid="edit-save"]');
    await page.waitForSelector('[data-testid="edit-title"]', { state: 'detached' });
    await page.locator('[data-grant="auto_1:0"] button').click();
    await page.waitForSelector('[data-grant]', { state: 'detached' });
    const sent = (await writes()).slice(1);
    assert.deepEqual(sent, [
      ['PATCH', '/v1/automations/auto_1', { enabled: false }],
      [
        'PATCH',
        '/v1/automations/auto_1',
        {
          title: 'Brief',
          instructions: await page.locator('.automation-instructions').textContent(),
          cron: '0 8 * * 1-5',
        },
      ],
      ['PATCH', '/v1/automations/auto_1', { revoke: 'auto_1:0' }],
    ]);
    assert.equal(await page.locator('.automation-detail-head h1').textContent(), 'Brief');
    assert.match(await page.locator('[data-testid="automation-state"]').textContent(), /· Weekdays · 08:00$/);
    // The "new" baseline stays for as long as the detail is open.
    assert.equal(await page.locator('.run-row .scheduled-badge').count(), 2);
    await context.close();
  });

  it('opens a run conversation and comes back to the automation', async () => {
    const { page, context } = await openScheduled();
    await page.click('.automation-card[data-automation="auto_1"]');
    await page.click('.run-row[data-run="run_0"]');
    assert.equal(
      await page.locator('[data-testid="automation-detail"]').count(),
      1,
      'a run without a conversation stays put',
    );
    await page.click('.run-row[data-run="run_1"]');
    await page.waitForSelector('[data-testid="first-screen"][data-view="session"]');
    await waitFor(
      async () =>
        (await control(server, 'GET', 'requests')).requests.some(
          (r) => r.kind === 'ws' && r.path.startsWith('/ws/session/__run__auto_1_run_1'),
        ),
      'run socket',
    );
    await page.locator('.run-banner button, [data-testid="run-banner"] button').first().click();
    await page.waitForSelector('[data-testid="automation-detail"][data-automation="auto_1"]');
    await context.close();
  });

  it('runs now: opens the run, sends the prompt once and finalizes after the first turn', async () => {
    const { page, context } = await openScheduled();
    await page.click('.automation-card[data-automation="auto_1"]');
    await page.waitForSelector('[data-testid="automation-runs"]');
    await page.click('[data-testid="automation-run-now"]');
    await page.waitForSelector('[data-testid="first-screen"][data-view="session"]');
    const all = async () => (await control(server, 'GET', 'requests')).requests;
    await waitFor(async () => (await all()).some((r) => r.path.includes('/finalize')), 'finalize');
    const requests = await all();
    const messages = requests.filter(
      (r) => r.kind === 'ws' && r.path.startsWith('/ws/session/__run__auto_1_') && r.message?.type === 'user_message',
    );
    assert.equal(
      messages.length,
      1,
      JSON.stringify(requests.filter((r) => r.kind === 'ws').map((r) => [r.path, r.message?.type])),
    );
    assert.match(JSON.stringify(messages[0].message), /Prepare a short morning brief/);
    const http = requests.filter(
      (r) => r.kind === 'http' && r.method === 'POST' && r.path.startsWith('/v1/automations/auto_1/run'),
    );
    const runId = messages[0].path.match(/__run__auto_1_(run_\d+)\?/)[1];
    assert.deepEqual(
      http.map((r) => r.path),
      ['/v1/automations/auto_1/run', `/v1/automations/auto_1/runs/${runId}/finalize`],
    );
    await page.waitForTimeout(200);
    assert.equal((await all()).filter((r) => r.path.includes('/finalize')).length, 1);
    await context.close();
  });
});

describe('quick start', () => {
  it('gates the GitHub digest on connections and channel, then creates it with its grant', async () => {
    await control(server, 'POST', 'seed', { connectors: [{ name: 'github', title: 'GitHub', connected: false }] });
    const { page, context } = await openScheduled();
    await page.click('[data-testid="automation-new"]');
    await page.click('.quick-card[data-template="github"]');
    await page.waitForSelector('[data-testid="quick-setup"]');
    assert.equal(await page.locator('[data-testid="quick-hint"]').textContent(), 'Connect GitHub to continue');
    assert.equal(await page.locator('[data-testid="quick-create"]').isDisabled(), true);
    await page.locator('.quick-connection[data-connector="github"] button').click();
    await page.waitForSelector('[data-testid="quick-manual"]');
    // Connected elsewhere: the 3 s poll picks it up.
    await control(server, 'POST', 'seed', { connectors: [{ name: 'github', title: 'GitHub', connected: true }] });
    await page.waitForSelector('[data-testid="quick-channel"]');
    assert.equal(await page.locator('[data-testid="quick-hint"]').textContent(), 'Pick a channel to post to first');
    await page.fill('[data-testid="quick-repo"]', 'acme/app');
    await page.fill('[data-testid="quick-channel"]', 'C024BE91L');
    assert.match(await page.locator('.quick-consent').textContent(), /post its digest to #eng without asking/);
    await page.click('[data-testid="quick-day"] > button');
    await page.getByRole('option', { name: 'Wednesdays' }).click();
    await page.fill('[data-testid="quick-time"]', '10:15');
    await control(server, 'DELETE', 'requests');
    await page.click('[data-testid="quick-create"]');
    await page.waitForSelector('[data-testid="automation-detail"] h1');
    const [created] = await writes();
    assert.deepEqual(created, [
      'POST',
      '/v1/automations',
      {
        title: 'GitHub digest',
        instructions:
          'Summarize activity since the last digest in the GitHub repository acme/app: merged pull requests, notable commits, and anything needing attention. Post the digest to the Slack channel C024BE91L using send_message.',
        cron: '15 10 * * 3',
        permissions: [{ tool: 'send_message', target: 'C024BE91L', access: 'write' }],
      },
    ]);
    await context.close();
  });

  it('creates the morning brief for Slack delivery without a grant', async () => {
    await control(server, 'POST', 'seed', {
      connectors: [{ name: 'google_calendar', title: 'Google Calendar', connected: true }],
    });
    const { page, context } = await openScheduled();
    await page.click('[data-testid="automation-new"]');
    await page.click('.quick-card[data-template="brief"]');
    await page.selectOption('[data-testid="quick-deliver"]', 'slack');
    await control(server, 'DELETE', 'requests');
    await page.click('[data-testid="quick-create"]');
    await page.waitForSelector('[data-testid="automation-detail"] h1');
    const [created] = await writes();
    assert.equal(created[2].cron, '0 8 * * *');
    assert.match(created[2].instructions, /Send it to me as a Slack DM\.$/);
    assert.deepEqual(created[2].permissions, []);
    await context.close();
  });
});
