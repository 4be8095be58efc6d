import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { SESSION_SHOWN, control, launchBrowser, openPage, startAgentServer, startStatic } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const requests = async () => (await control(server, 'GET', 'requests')).requests.filter((r) => r.kind === 'http');

async function openView(name) {
  const opened = await openPage(browser, server);
  await opened.page.goto(`${site.url}/index.html`);
  await opened.page.waitForSelector(SESSION_SHOWN);
  await opened.page.click('.account-row');
  await opened.page.getByRole('menuitem', { name: new RegExp(`^${name}`) }).click();
  return opened;
}

describe('inbox', () => {
  it('lists pending items of all sessions, resolves one and reads the list again', async () => {
    await control(server, 'POST', 'seed', {
      inbox: [
        {
          id: 'inbox_2',
          session_id: 's-gone',
          kind: 'notification',
          title: 'Old note',
          body: '',
          state: 'pending',
          options: [],
          questions: [],
          data: {},
        },
      ],
    });
    const { page, context, errors } = await openView('Inbox');
    await page.waitForSelector('[data-testid="view-inbox"] .inbox-list');
    const chips = page.locator('[data-testid="session-chip"]');
    assert.equal(await chips.count(), 2);
    assert.equal(await page.locator('[data-tab="pending"] .badge').textContent(), '2');
    assert.match(await page.locator('[data-tab="configure"]').textContent(), /Configure\s*1$/);
    assert.equal(await page.locator('[data-tab="configure"] svg[data-icon="warning"]').count(), 1);
    assert.match(await page.locator('[data-testid="inbox-routing"]').textContent(), /slack:@Mara Quill/);
    // The run session is not listed: its chip is disabled.
    const unavailable = page.locator('[data-testid="session-chip"][title="Session unavailable"]');
    assert.equal(await unavailable.count(), 1);
    assert.equal(await unavailable.isDisabled(), true);
    assert.match(await unavailable.textContent(), /s-gone/);
    assert.equal(await page.locator('.inbox-filters button').count(), 3, 'one agent: no agent filters');

    await page.getByRole('button', { name: 'Deny', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="session-chip"]').length === 1);
    const resolves = (await requests()).filter((r) => r.method === 'POST' && r.path.endsWith('/resolve'));
    assert.deepEqual(
      resolves.map((r) => [r.path, r.body]),
      [['/v1/inbox/inbox_1/resolve', { resolution: 'deny' }]],
    );
    assert.ok((await requests()).some((r) => r.path === '/v1/inbox?state=pending'));
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('offers agent filters for two agents and opens an item’s session', async () => {
    await control(server, 'POST', 'seed', {
      inbox: [
        {
          id: 'inbox_9',
          session_id: 's-code-1',
          kind: 'question',
          title: 'Which branch?',
          body: '',
          state: 'pending',
          options: [],
          allow_text: true,
          questions: [],
          data: {},
        },
      ],
    });
    const { page, context } = await openView('Inbox');
    await page.waitForSelector('text=All fennimors');
    await page.locator('.inbox-filters [data-agent="code"]').click();
    assert.equal(await page.locator('[data-testid="session-chip"]').count(), 1);
    await page.getByRole('button', { name: 'Approvals' }).click();
    await page.waitForSelector('text=Nothing pending for this filter.');
    await page.getByRole('button', { name: 'Questions' }).click();
    const chip = page.locator('[data-testid="session-chip"]');
    assert.match(await chip.getAttribute('title'), /^Open session: “/);
    await chip.click();
    await page.waitForSelector(SESSION_SHOWN);
    await page.waitForFunction(() => document.querySelector('[data-testid="first-screen"]').dataset.view === 'session');
    await context.close();
  });

  it('routes unattended approvals to a typed Slack channel and refuses one without approval owners', async () => {
    const { page, context } = await openView('Inbox');
    await page.click('[data-tab="configure"]');
    const card = page.locator('[data-testid="unattended-card"]');
    await page.waitForSelector('[data-testid="unrouted-row"]');
    assert.equal(await page.locator('[data-testid="subscription-row"]').count(), 1);
    await card.locator('input').fill(' C0123 ');
    await card.getByRole('button', { name: 'Set' }).click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="unattended-current"]').textContent === 'slack:C0123',
    );
    const sets = (await requests()).filter((r) => r.path === '/v1/inbox/routing/binding');
    assert.deepEqual(
      sets.map((r) => r.body),
      [{ name: 'default', channel: 'slack', target: 'C0123' }],
    );

    const { connectors } = await control(server, 'GET', 'state');
    const slack = connectors.find((c) => c.name === 'slack');
    await control(server, 'POST', 'seed', {
      connectors: [
        {
          ...slack,
          approval_owner_ids: [],
          workspaces: (slack.workspaces ?? []).map((w) => ({
            ...w,
            approval_owner_ids: w.team_id === 'T01' ? ['U1'] : [],
          })),
        },
      ],
    });
    // The card reads again on its next poll, and from then on refuses the channel.
    await card.locator('input').fill('C0456');
    await page.waitForSelector(
      'text=Choose an approval owner under Integrations → Slack before routing approvals here.',
    );
    assert.equal(await card.getByRole('button', { name: 'Set' }).isDisabled(), true);
    await card.locator('input').fill('slack:T01/C02');
    assert.equal(await card.getByRole('button', { name: 'Set' }).isDisabled(), false);
    await context.close();
  });
});

describe('activity', () => {
  it('lists the events and filters with the trimmed fields only', async () => {
    const { page, context } = await openView('Activity');
    await page.waitForSelector('[data-testid="audit-event"]');
    assert.equal(await page.locator('[data-testid="audit-event"]').count(), 3);
    const first = await page.locator('[data-testid="audit-event"]', { hasText: 'send_message' }).textContent();
    // The locale's date and time, the stored text in its tooltip; a session by its title, its id in the tooltip.
    assert.match(first, /send_message slack · after · Dec 9, 2026, \d{1,2}:31 [AP]M/);
    const event = page.locator('[data-testid="audit-event"]', { hasText: 'send_message' });
    assert.equal(await event.locator('time').getAttribute('title'), '2026-12-09T08:31:00Z');
    await page.waitForSelector(
      '[data-testid="audit-event"] .audit-session[title="s-slack-1"]:has-text("Standup notes")',
    );
    assert.match(await event.textContent(), /session Standup notes[^·]*· once · ok/);
    assert.equal(await page.locator('.audit-session[title="__run__auto_1_run_1"]').textContent(), 'Morning brief');
    assert.match(first, /resource: #eng/);
    assert.match(first, /channel=C024BE91L/);
    await page.getByRole('textbox', { name: 'tool' }).fill(' browser_open ');
    await page.getByRole('button', { name: 'Filter', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="audit-event"]').length === 1);
    const audits = (await requests()).filter((r) => r.path.startsWith('/v1/audit')).map((r) => r.path);
    assert.deepEqual(audits, ['/v1/audit?limit=150', '/v1/audit?limit=150&tool=browser_open']);
    await page.getByRole('textbox', { name: 'tool' }).fill('nothing-like-this');
    await page.getByRole('button', { name: 'Filter', exact: true }).click();
    await page.waitForSelector('text=No audit events yet.');
    await context.close();
  });
});
