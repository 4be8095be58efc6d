import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, openPage, startAgentServer, startStatic } from './harness.mjs';
import { pageWrites, waitFor } from './integrationsHelpers.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const section = '[data-testid="access-section"]';

async function seedSession() {
  const state = await control(server, 'GET', 'state');
  const base = state.sessions.find((s) => s.session_id === 's-code-1');
  const telegram = {
    name: 'telegram',
    title: 'Telegram',
    logo: 'telegram',
    connected: true,
    available: true,
    channels: true,
    account: '@bot',
  };
  const notion = {
    name: 'notion',
    title: 'Notion',
    logo: 'notion',
    connected: false,
    available: true,
    aliases: ['wiki'],
    fields: [{ key: 'token', label: 'Integration token', secret: true, required: true }],
  };
  await control(server, 'POST', 'seed', {
    connectors: [telegram, notion, { name: 'linear', title: 'Linear', available: true, connected: false }],
    sessions: [
      {
        ...base,
        connections: { telegram: true, gmail: true, github: true },
        recommended: [{ connector: 'notion', tier: 'core', reason: 'Specs live in Notion' }],
        roots: [
          { path: '/home/dev/src/atlas', primary: true, writable: true, exists: true },
          { path: '/data/reports', label: 'Reports', writable: false, exists: true },
          { path: '/gone', label: 'Gone', writable: true, exists: false },
        ],
      },
    ],
    workspaces: { trust_requests: {} },
    subscriptions: [{ session_id: 's-code-1', channel: 'telegram:42', channel_name: 'ops-room', collision: true }],
  });
}

async function openAccess(summaryText = 'Gmail') {
  const opened = await openPage(browser, server);
  const { page } = opened;
  await page.goto(`${site.url}/index.html`);
  await page.waitForSelector('[data-testid="first-screen"]');
  await page.click('.agent-group[data-agent="code"] .agent-row');
  await page.locator('.sidebar [data-session-id="s-code-1"] .session-item').first().click();
  await page.waitForSelector(`${section} .access-summary:has-text("${summaryText}")`);
  await control(server, 'DELETE', 'requests');
  return opened;
}

const writes = () => pageWrites(server);

describe('session access', () => {
  it('summarises sources and the project folder, mutes a source and manages folders', async () => {
    await seedSession();
    const { page, context, errors } = await openAccess();
    assert.equal(await page.textContent(`${section} .access-summary`), 'Gmail, GitHub +1 · atlas');
    await page.click(`${section} .access-head`);
    assert.match(await page.textContent(`${section} .access-source[data-connector="telegram"]`), /Telegram · @bot/);
    const titles = await page
      .locator(`${section} .access-source`)
      .evaluateAll((rows) => rows.map((r) => r.getAttribute('data-connector')));
    assert.ok(titles.includes('telegram') && titles.includes('gmail'), titles.join());
    await page.click(`${section} .access-source[data-connector="gmail"] input[role="switch"]`);

    const primary = page.locator(`${section} .access-folder[data-path="/home/dev/src/atlas"]`);
    assert.match(await primary.textContent(), /atlas\s*main/);
    assert.equal(await primary.locator('.access-mode').isDisabled(), true);
    assert.equal(
      await primary.locator('.access-mode').getAttribute('title'),
      'The main workspace is always read-write',
    );
    assert.equal(await primary.locator('.access-remove').count(), 0);
    const reports = page.locator(`${section} .access-folder[data-path="/data/reports"]`);
    assert.equal(await reports.locator('.access-mode').textContent(), 'Read-only');
    assert.match(await page.textContent(`${section} .access-folder[data-path="/gone"]`), /missing/);
    await reports.locator('.access-mode').click();
    await reports.locator('.access-mode:has-text("Read-write")').waitFor();
    await page.click(`${section} .access-folder[data-path="/gone"] .access-remove`);
    await page.waitForSelector(`${section} .access-folder[data-path="/gone"]`, { state: 'detached' });

    await waitFor(async () => (await writes()).length === 3, 'three changes');
    assert.deepEqual(await writes(), [
      ['POST', '/v1/sessions/s-code-1/connections', { connector: 'gmail', enabled: false }],
      ['POST', '/v1/sessions/s-code-1/roots', { path: '/data/reports', writable: true }],
      ['DELETE', '/v1/sessions/s-code-1/roots?path=%2Fgone', null],
    ]);
    await page.waitForSelector(`${section} .access-summary:has-text("GitHub, Telegram · atlas")`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('adds a source through its connect view and enables it for the session', async () => {
    await seedSession();
    const { page, context } = await openAccess();
    await page.click(`${section} .access-head`);
    await page.click(`${section} button:has-text("+ Add a source…")`);
    await page.fill(`${section} .access-search input`, 'WIKI');
    assert.deepEqual(
      await page.locator(`${section} .access-candidate`).evaluateAll((b) => b.map((x) => x.dataset.connector)),
      ['notion'],
    );
    await page.click(`${section} .access-candidate[data-connector="notion"]`);
    const view = page.locator('[data-testid="access-connect"]');
    assert.match(await view.textContent(), /Connect Notion[\s\S]*available to all your fennimors/);
    await view.locator('input[name="token"]').fill('ntn_1');
    await view.locator('button[type="submit"]').click();
    await page.waitForSelector(`${section} .access-source[data-connector="notion"]`);
    await waitFor(async () => (await writes()).length === 2, 'two changes');
    assert.deepEqual(await writes(), [
      ['POST', '/v1/connectors/notion/connect', { fields: { token: 'ntn_1' } }],
      ['POST', '/v1/sessions/s-code-1/connections', { connector: 'notion', enabled: true }],
    ]);
    await context.close();
  });

  it('lists the session channels of a connector, subscribes a typed id under the connector and unsubscribes', async () => {
    await seedSession();
    const { page, context } = await openAccess();
    await page.click(`${section} .access-head`);
    await page.click(`${section} .access-source[data-connector="telegram"] button:has-text("Channels · 1")`);
    const view = page.locator('[data-testid="access-channels"]');
    assert.match(await view.textContent(), /Telegram channels[\s\S]*Subscribed channels · 1/);
    assert.equal(
      await view.locator('.access-channel[data-channel="telegram:42"] [title^="This channel is also"]').count(),
      1,
    );
    assert.equal(await view.locator('button:has-text("Add")').isDisabled(), true);
    await view.locator('.channel-picker-input').fill(' 77 ');
    await view.locator('button:has-text("Add")').click();
    await view.locator('.access-channel[data-channel="telegram:77"]').waitFor();
    await view.locator('.access-channel[data-channel="telegram:42"] button').click();
    await view.locator('.access-channel[data-channel="telegram:42"]').waitFor({ state: 'detached' });
    assert.deepEqual(await writes(), [
      ['POST', '/v1/subscriptions', { session_id: 's-code-1', channel: 'telegram:77' }],
      ['POST', '/v1/subscriptions/remove', { session_id: 's-code-1', channel: 'telegram:42' }],
    ]);
    await view.locator('button[aria-label="Back to sources"]').click();
    await page.waitForSelector(`${section} .access-main`);
    await context.close();
  });

  it('suggests live Slack channels for a typed name and subscribes the picked address', async () => {
    await seedSession();
    const state = await control(server, 'GET', 'state');
    const slack = state.connectors.find((c) => c.name === 'slack');
    await control(server, 'POST', 'seed', {
      connectors: [
        { ...slack, channels: true, mode: 'relay', workspaces: [{ ...slack.workspaces[0], account: 'Kalvereth' }] },
      ],
      sessions: [{ ...state.sessions.find((x) => x.session_id === 's-code-1'), connections: { slack: true } }],
      recent_channels: [{ channel: 'slack:T01/C024BE91L', name: 'eng', last_text: 'standup?', last_from: 'Mara' }],
    });
    const { page, context } = await openAccess('Slack');
    await page.click(`${section} .access-head`);
    await page.click(`${section} .access-source[data-connector="slack"] button:has-text("Channels · 0")`);
    const view = page.locator('[data-testid="access-channels"]');
    await view.locator('.channel-picker-input').fill('#r');
    await view.locator('.channel-option.live:has-text("random")').waitFor();
    assert.equal(await view.locator('.channel-option.live').count(), 1, 'eng is already a recent row');
    await view.locator('.channel-option.live:has-text("random")').dispatchEvent('mousedown');
    assert.equal(await view.locator('.channel-picker-input').inputValue(), '#random');
    await view.locator('button:has-text("Add")').click();
    await view.locator('.access-channel[data-channel="slack:T01/C024BE92M"]').waitFor();
    const searches = (await control(server, 'GET', 'requests')).requests.filter((r) => r.path.includes('/channels?q='));
    assert.ok(
      searches.every((r) => r.path === '/v1/connectors/slack/workspaces/T01/channels?q=r'),
      searches.map((r) => r.path).join(),
    );
    assert.deepEqual(
      (await writes()).filter(([, path]) => path === '/v1/subscriptions'),
      [['POST', '/v1/subscriptions', { session_id: 's-code-1', channel: 'slack:T01/C024BE92M' }]],
    );
    await context.close();
  });
});
