import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, startAgentServer, startStatic } from './harness.mjs';
import { openConnectors, pageWrites, waitFor } from './integrationsHelpers.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

async function openScreen(name, testId) {
  const opened = await openConnectors(browser, server, site);
  const { page } = opened;
  await page.click(`.connector-row[data-connector="${name}"]`);
  await page.waitForSelector(`[data-testid="${testId}"]`);
  await control(server, 'DELETE', 'requests');
  return opened;
}

const writes = () => pageWrites(server);

const TOOLS = [
  { name: 'search', label: 'Search mail', description: 'Finds mail', kind: 'read', enabled: true },
  { name: 'send', label: 'Send mail', description: 'Sends mail', kind: 'write', enabled: false },
];

describe('connector screens', () => {
  it('keeps Gmail sender filters as typed, repeats included, removes every equal entry and adds a label to the whole list', async () => {
    await control(server, 'POST', 'seed', {
      connectors: [
        {
          name: 'gmail',
          title: 'Gmail',
          logo: 'gmail',
          connected: true,
          tools: TOOLS,
          accounts: [
            { id: 'a@x.example', email: 'a@x.example', default: true },
            { id: 'b@x.example', email: 'b@x.example', needs_reauth: true },
          ],
          filters: { senders: [], labels: ['Personal'] },
        },
      ],
    });
    const { page, context, errors } = await openScreen('gmail', 'gmail-screen');
    const screen = page.locator('[data-testid="gmail-screen"]');
    assert.match(await screen.locator('.connector-screen-head').textContent(), /2 accounts/);
    assert.match(await screen.locator('.account-row[data-account="b@x.example"]').textContent(), /Sign in again/);
    const senders = screen.locator('[data-filter="senders"] input');
    await senders.fill(' @spam.example ');
    await senders.press('Enter');
    await screen.locator('[data-filter="senders"] .chip').first().waitFor();
    await senders.fill('@spam.example');
    await senders.press('Enter');
    await waitFor(async () => (await screen.locator('[data-filter="senders"] .chip').count()) === 2, 'two chips');
    await screen.locator('[data-filter="senders"] .chip button').first().click();
    await waitFor(async () => (await screen.locator('[data-filter="senders"] .chip').count()) === 0, 'both removed');
    const labels = screen.locator('[data-filter="labels"] input');
    await labels.fill('Receipts');
    await labels.press('Enter');
    await screen.locator('[data-filter="labels"] .chip[data-chip="Receipts"]').waitFor();
    await screen.locator('.account-row[data-account="b@x.example"] button:has-text("Make default")').click();
    await screen.locator('.account-row[data-account="b@x.example"] .badge:has-text("Default")').waitFor();
    await screen.locator('[data-testid="connector-tools"] .tools-list-head').click();
    assert.match(
      await screen.locator('[data-testid="connector-tools"]').textContent(),
      /1 of 2 enabled[\s\S]*Search mail\s*read[\s\S]*Send mail\s*asks first/,
    );
    assert.deepEqual(await writes(), [
      ['PATCH', '/v1/connectors/gmail/filters', { senders: ['@spam.example'] }],
      ['PATCH', '/v1/connectors/gmail/filters', { senders: ['@spam.example', '@spam.example'] }],
      ['PATCH', '/v1/connectors/gmail/filters', { senders: [] }],
      ['PATCH', '/v1/connectors/gmail/filters', { labels: ['Personal', 'Receipts'] }],
      ['POST', '/v1/connectors/gmail/accounts/b%40x.example/default', null],
    ]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('sends HubSpot hidden fields as the whole list and disconnects a portal', async () => {
    await control(server, 'POST', 'seed', {
      connectors: [
        {
          name: 'hubspot',
          title: 'HubSpot',
          logo: 'hubspot',
          connected: true,
          hidden_fields: ['salary'],
          portals: [
            { id: '11', hub_id: '11', name: 'Acme', default: true, access: 'write', managed: false },
            { id: '22', hub_id: '22', name: 'Acme Sandbox', sandbox: true, access: 'read', managed: true },
          ],
        },
      ],
    });
    const { page, context } = await openScreen('hubspot', 'hubspot-screen');
    const screen = page.locator('[data-testid="hubspot-screen"]');
    assert.match(
      await screen.locator('.account-row[data-portal="11"]').textContent(),
      /Acme\s*Default\s*read & write\s*private app/,
    );
    assert.match(await screen.locator('.account-row[data-portal="22"]').textContent(), /Sandbox\s*read-only/);
    const input = screen.locator('[data-filter="hidden"] input');
    await input.fill('ssn ');
    await input.blur();
    await screen.locator('[data-filter="hidden"] .chip[data-chip="ssn"]').waitFor();
    await screen.locator('[data-filter="hidden"] .chip[data-chip="salary"] button').click();
    await screen.locator('[data-filter="hidden"] .chip[data-chip="salary"]').waitFor({ state: 'detached' });
    await screen.locator('.account-row[data-portal="22"] button[aria-label="Disconnect this portal"]').click();
    await screen.locator('.account-row[data-portal="22"]').waitFor({ state: 'detached' });
    assert.deepEqual(await writes(), [
      ['PATCH', '/v1/connectors/hubspot/hidden-fields', { hidden_fields: ['salary', 'ssn'] }],
      ['PATCH', '/v1/connectors/hubspot/hidden-fields', { hidden_fields: ['ssn'] }],
      ['POST', '/v1/connectors/hubspot/portals/22/disconnect', null],
    ]);
    await context.close();
  });

  it('manages Slack people and approval owners of the manual workspace', async () => {
    await control(server, 'POST', 'seed', {
      connectors: [
        {
          name: 'slack',
          title: 'Slack',
          logo: 'slack',
          connected: true,
          mode: 'socket',
          account: 'Kalvereth',
          allowed_users: ['U1', 'U2'],
          allowed_user_names: { U1: 'Mara Quill', U2: 'Ole Brant' },
          approval_owner_ids: ['U1'],
          unauthorized: [{ id: 'p1', user_id: 'U9', user_name: 'Ida', chat_name: 'eng', text: 'hi bot' }],
          workspaces: [
            {
              team_id: 'default',
              users: [
                { id: 'U1', name: 'Mara Quill' },
                { id: 'U3', name: 'Tove Lind', handle: 'tove', guest: true },
              ],
            },
          ],
        },
      ],
    });
    const { page, context } = await openScreen('slack', 'slack-screen');
    const screen = page.locator('[data-testid="slack-screen"]');
    assert.match(
      await screen.locator('.connector-screen-head').textContent(),
      /Connected · Socket Mode \(manual tokens\)/,
    );
    assert.equal(
      await screen.locator('.people-row .chip[data-user="U1"] button').count(),
      0,
      'an owner cannot be removed',
    );
    assert.match(await screen.locator('.people-row .chip[data-user="U1"]').textContent(), /MQ Mara Quill · owner/);
    await screen.locator('.people-row .chip[data-user="U2"] button').click();
    await screen.locator('.people-row button:has-text("Add person")').click();
    await screen.locator('.person-option[data-member="U3"]').waitFor();
    assert.equal(await screen.locator('.person-option[data-member="U1"]').count(), 0, 'listed people are not offered');
    await screen.locator('.person-option[data-member="U3"]').dispatchEvent('mousedown');
    await screen.locator('.person-panel').waitFor({ state: 'detached' });
    await screen.locator('.owners-row .chip[data-owner="U1"] button').click();
    await screen.locator('.waiting-row[data-message="p1"] button:has-text("Allow & deliver")').click();
    await waitFor(async () => (await writes()).length === 4, 'four changes');
    assert.deepEqual(await writes(), [
      ['POST', '/v1/connectors/slack/disallow', { user_id: 'U2' }],
      ['POST', '/v1/connectors/slack/allow', { user_id: 'U3', name: 'Tove Lind' }],
      ['POST', '/v1/connectors/slack/approval-owners/remove', { user_id: 'U1' }],
      ['POST', '/v1/connectors/slack/unauthorized/p1', { action: 'allow_deliver' }],
    ]);
    await context.close();
  });

  it('shows a revoked GitHub installation whose people and waiting rows still work, then disconnects it', async () => {
    await control(server, 'POST', 'seed', {
      connectors: [
        {
          name: 'github',
          title: 'GitHub',
          logo: 'github',
          connected: true,
          mode: 'relay',
          installations: [
            {
              id: '4711',
              installation_id: '4711',
              account_login: 'kalvereth',
              repo_selection: 'all',
              allowed_users: ['mara'],
            },
          ],
          unauthorized: [
            {
              id: 'g1',
              user_id: 'ole',
              user_name: 'ole',
              chat_name: 'kalvereth/atlas#12',
              text: 'please review',
              team_id: '4711',
            },
          ],
        },
      ],
      github: { signed_in: true, relay: { state: 'live' }, installs: { 4711: { token_ok: false } } },
      subscriptions: [
        { session_id: 's-welcome', channel: 'github:kalvereth/atlas', channel_name: '', collision: false },
      ],
    });
    const { page, context } = await openScreen('github', 'github-screen');
    const section = page.locator('[data-testid="github-screen"] .relay-section[data-installation="4711"]');
    await section.locator('.tone-amber svg[data-icon="warning"]').waitFor();
    assert.match(
      await page.textContent('[data-testid="github-screen"] .connector-screen-head'),
      /GitHub\s*Live\s*Add installation/,
    );
    assert.equal(
      await page.locator('[data-testid="github-screen"] .connector-screen-head svg[data-icon="plus"]').count(),
      1,
    );
    assert.match(
      await section.locator('.waiting-row').textContent(),
      /@ole\s*in kalvereth\/atlas#12\s*“please review”/,
    );
    assert.match(await page.textContent('[data-testid="github-screen"] .listening-row'), /← #kalvereth\/atlas/);
    await section.locator('.chip[data-user="mara"] button').click();
    await section.locator('.waiting-row button:has-text("Allow"):not(:has-text("deliver"))').click();
    await section.locator('button:has-text("Disconnect")').click();
    await waitFor(async () => (await writes()).length === 3, 'three changes');
    assert.deepEqual(await writes(), [
      ['POST', '/v1/connectors/github/disallow', { user_id: 'mara', team_id: '4711' }],
      ['POST', '/v1/connectors/github/unauthorized/g1', { action: 'allow' }],
      ['POST', '/v1/connectors/github/installations/4711/disconnect', null],
    ]);
    await context.close();
  });
});
