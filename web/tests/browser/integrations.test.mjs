import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, runClockUntil, startAgentServer, startStatic } from './harness.mjs';
import { openConnectors, pageWrites, waitFor } from './integrationsHelpers.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const now = () => Math.floor(Date.now() / 1000);

const NOTION = {
  name: 'notion',
  title: 'Notion',
  logo: 'notion',
  brand_color: '#000000',
  connected: false,
  available: true,
  blurb: 'Pages and databases',
  access: ['Read pages you share', 'Create pages'],
  instructions: ['Create an internal integration', 'Copy its secret'],
  fields: [
    { key: 'token', label: 'Integration token', secret: true, required: true, help: 'Starts with ntn_' },
    { key: 'workspace', label: 'Workspace', required: false },
  ],
  tools: [{ name: 'search', label: 'Search pages', description: 'Finds pages', kind: 'read', enabled: true }],
};

const TELEGRAM = () => ({
  name: 'telegram',
  title: 'Telegram',
  logo: 'telegram',
  brand_color: '#229ED9',
  connected: true,
  available: true,
  two_way: true,
  channels: true,
  account: '@tenvora_bot',
  tools: [
    { name: 'read_chat', label: 'Read chat', description: 'Reads a chat', kind: 'read', enabled: true },
    { name: 'send', label: 'Send message', description: 'Sends a message', kind: 'write', enabled: true },
  ],
  allowed_users: ['U1'],
  allowed_user_names: { U1: 'Mara Quill' },
  recent: [
    { user_id: 'U2', user_name: 'Ole Brant', chat_type: 'private', authorized: false },
    { user_id: 'U1', user_name: 'Mara Quill', chat_type: 'private', authorized: true },
  ],
  unauthorized: [
    {
      id: 'm1',
      user_id: 'U3',
      user_name: 'Ida Lund',
      chat_id: 'c9',
      chat_name: 'Ops',
      text: 'deploy please',
      ts: now() - 30,
    },
    { id: 'm2', user_id: 'U4', chat_id: 'c10', text: 'older', ts: now() - 3 * 3600 },
  ],
});

const MORE = Array.from({ length: 10 }, (_, i) => ({
  name: `extra${i + 1}`,
  title: `Extra ${String(i + 1).padStart(2, '0')}`,
  logo: 'mcp',
  available: true,
  connected: false,
  fields: [{ key: 'api_key', label: 'API key', required: true }],
}));

async function openIntegrations(options) {
  const opened = await openConnectors(browser, server, site, options);
  const { page } = opened;
  await page.waitForSelector('.integrations-page .connector-row');
  await control(server, 'DELETE', 'requests');
  return opened;
}

const writes = () => pageWrites(server);

const rowTitles = (page, section) =>
  page
    .locator(`.connector-list .connector-row[data-connector] .connector-row-title`)
    .allTextContents()
    .then((all) => all.slice(section));

describe('connector list', () => {
  it('lists connected ones first, cuts the available list at eight and opens the rest on request', async () => {
    await control(server, 'POST', 'seed', { connectors: [NOTION, TELEGRAM(), ...MORE] });
    const { page, context, errors } = await openIntegrations();
    await page.waitForSelector('.connector-row[data-connector="telegram"]');
    assert.equal(await page.textContent('.integrations-tab-count'), '17');
    const telegram = page.locator('.connector-row[data-connector="telegram"]');
    assert.equal(await telegram.locator('.connector-row-sub').textContent(), '@tenvora_bot');
    assert.equal(await telegram.locator('.health-pill').textContent(), 'Live');
    assert.equal(await page.locator('.connector-row[data-connector="gmail"] .health-pill').textContent(), 'Ready');
    assert.equal(
      await page.locator('.connector-row[data-connector="gmail"] .connector-row-sub').textContent(),
      '2 accounts',
    );
    assert.equal(await page.locator('.connect-pill').count(), 8);
    assert.match(await page.textContent('.connector-more'), /^3 more · show all$/);
    await page.click('.connector-more button');
    assert.equal(await page.locator('.connect-pill').count(), 11);
    await page.fill('.connector-search', ' EXTRA1 ');
    assert.deepEqual(await page.locator('.connect-pill').count(), 2);
    await page.fill('.connector-search', 'zzz');
    await page.waitForSelector('.connector-list :text("Nothing matches.")');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('connects through the manual form with the values as typed and keeps the dialog open on refusal', async () => {
    await control(server, 'POST', 'seed', { connectors: [NOTION] });
    const { page, context } = await openIntegrations();
    await page.click('.connector-row[data-connector="notion"] .connect-pill');
    const dialog = page.locator('[data-testid="add-connection"]');
    assert.equal(await dialog.locator('h2').textContent(), 'Connect Notion');
    assert.deepEqual(await dialog.locator('.manual-steps li').allTextContents(), [
      'Create an internal integration',
      'Copy its secret',
    ]);
    assert.equal(await dialog.locator('input[name="token"]').getAttribute('type'), 'password');
    assert.match(await dialog.locator('.manual-field').nth(1).textContent(), /Workspace \(optional\)/);
    await dialog.locator('button[type="submit"]').click();
    await dialog.locator('.integrations-error:has-text("Integration token is required.")').waitFor();
    await dialog.locator('input[name="token"]').fill('  ntn_secret ');
    await dialog.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-testid="add-connection"]', { state: 'detached' });
    await page.waitForSelector('.connector-row[data-connector="notion"] .health-pill');
    assert.deepEqual(await writes(), [
      ['POST', '/v1/connectors/notion/connect', { fields: {} }],
      ['POST', '/v1/connectors/notion/connect', { fields: { token: '  ntn_secret ' } }],
    ]);
    await context.close();
  });

  it('shows an available connector with its access lines and tools, and closes the dialog on Escape', async () => {
    await control(server, 'POST', 'seed', { connectors: [NOTION] });
    const { page, context } = await openIntegrations();
    await page.click('.connector-row[data-connector="notion"] .connector-row-title');
    const screen = page.locator('[data-testid="available-screen"]');
    await screen.waitFor();
    assert.deepEqual(await screen.locator('.access-lines li').allTextContents(), [
      'Read pages you share',
      'Create pages',
    ]);
    assert.match(await screen.textContent(), /1 tool this connector adds/);
    await screen.locator('button:has-text("View")').click();
    assert.match(await screen.locator('.tool-row').textContent(), /Search pages/);
    assert.equal(await screen.locator('.tool-row .badge').count(), 0, 'a read tool does not ask first');
    await screen.locator('.connector-screen-head button:has-text("Connect")').click();
    await page.waitForSelector('[data-testid="add-connection"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="add-connection"]', { state: 'detached' });
    await page.click('.integrations-back');
    await page.waitForSelector('.connector-search');
    assert.deepEqual(await writes(), []);
    await context.close();
  });

  it('waits for the browser sign-in of an MCP-backed connector until it reports connected', async () => {
    await control(server, 'POST', 'seed', {
      connectors: [{ name: 'linear', title: 'Linear', logo: 'linear', available: true, connected: false, mcp: true }],
    });
    const { page, context } = await openIntegrations({ clock: true });
    await page.click('.connector-row[data-connector="linear"] .connect-pill');
    const dialog = page.locator('[data-testid="add-connection"]');
    assert.match(await dialog.textContent(), /Opens Linear in your browser/);
    await dialog.locator('button:has-text("Connect Linear")').click();
    await dialog.locator('button:has-text("Check your browser…")[disabled]').waitFor();
    await runClockUntil(page, () => !document.querySelector('[data-testid="add-connection"]'));
    assert.deepEqual(
      (await writes()).filter(([m]) => m === 'POST'),
      [['POST', '/v1/connectors/linear/mcp-connect', null]],
    );
    await context.close();
  });
});

describe('connected connector', () => {
  it('switches a tool, manages senders and parked messages, unsubscribes a session and disconnects', async () => {
    await control(server, 'POST', 'seed', {
      connectors: [TELEGRAM()],
      subscriptions: [{ session_id: 's-welcome', channel: 'telegram:42', channel_name: 'ops-room', collision: false }],
    });
    const { page, context } = await openIntegrations();
    await page.click('.connector-row[data-connector="telegram"]');
    const screen = page.locator('[data-testid="connected-screen"]');
    await screen.waitFor();
    assert.match(await screen.locator('[data-tool="send"]').textContent(), /send · write · asks approval/);

    await screen.locator('[data-tool="send"] input').click();
    await waitFor(async () => (await writes()).length === 1, 'tool switch');
    await screen.locator('.chip[data-user="U1"] button').click();
    await screen.locator('.sender-row[data-user="U2"] button:has-text("Allow")').click();
    const first = screen.locator('.parked-message[data-message="m1"]');
    assert.match(await first.textContent(), /Ida Lund in Ops just now/);
    assert.match(await screen.locator('.parked-message[data-message="m2"]').textContent(), /U4 in c10 3h ago/);
    assert.match(await screen.locator('.parked-panel h3').textContent(), /· 2$/);
    await first.locator('button:has-text("Allow & deliver")').click();
    await screen.locator('.listening-row:has-text("ops-room")').waitFor();
    assert.match(
      await screen.locator('.listening-panel h3').textContent(),
      /Sessions listening to Telegram channels · 1/,
    );
    await screen.locator('.listening-row button').click();
    await screen.locator(':text("None yet; open a session’s Sources ▸ Channels to subscribe it.")').waitFor();
    await waitFor(async () => (await writes()).length === 5, 'five changes');
    assert.deepEqual(await writes(), [
      ['PATCH', '/v1/connectors/telegram/tools', { enabled: { send: false } }],
      ['POST', '/v1/connectors/telegram/disallow', { user_id: 'U1' }],
      ['POST', '/v1/connectors/telegram/allow', { user_id: 'U2' }],
      ['POST', '/v1/connectors/telegram/unauthorized/m1', { action: 'allow_deliver' }],
      ['POST', '/v1/subscriptions/remove', { session_id: 's-welcome', channel: 'telegram:42' }],
    ]);
    await screen.locator('.parked-message[data-message="m1"]').waitFor({ state: 'detached' });
    assert.equal(await screen.locator('[data-tool="send"] input').isChecked(), false);

    await screen.locator('button:has-text("Disconnect")').click();
    await page.waitForSelector('.connector-search');
    assert.deepEqual((await writes()).at(-1), ['POST', '/v1/connectors/telegram/disconnect', null]);
    await context.close();
  });
});

describe('MCP servers tab', () => {
  async function openTab() {
    const opened = await openIntegrations();
    await opened.page.click('.integrations-tab:has-text("MCP servers")');
    await opened.page.waitForSelector('.mcp-row[data-server="filesystem"]');
    return opened;
  }

  it('adds pasted servers, rejects bad pastes without sending, switches, lists tools and removes', async () => {
    await control(server, 'POST', 'seed', {
      mcp: [
        {
          name: 'filesystem',
          enabled: true,
          transport: 'stdio',
          status: 'connected',
          tool_count: 1,
          requires_approval: true,
          tools: [{ name: 'list_dir', description: 'List a folder.' }],
        },
        {
          name: 'broken',
          enabled: true,
          transport: 'http',
          status: 'error',
          error: 'Connection refused',
          last_error: 'Connection refused',
          tools: [],
        },
      ],
    });
    const { page, context } = await openTab();
    assert.equal(
      await page.textContent('.mcp-row[data-server="filesystem"] .mcp-row-parts'),
      'stdio · connected · 1 tool · asks',
    );
    assert.match(await page.textContent('.mcp-row[data-server="broken"]'), /Connection refused/);
    assert.match(await page.textContent('.mcp-preset[data-preset="granola"]'), /Granola/);

    await page.click('.mcp-row[data-server="filesystem"] button:has-text("Tools")');
    await page.waitForSelector('.mcp-row[data-server="filesystem"] .chip:has-text("list_dir")');
    await page.click('.mcp-row[data-server="broken"] button:has-text("Tools")');
    await page.waitForSelector('.mcp-row[data-server="broken"] .integrations-error:has-text("Connection refused")');

    await page.click('button:has-text("Add a server"):has(svg[data-icon="plus"])');
    assert.match(await page.inputValue('.mcp-add-form textarea'), /"filesystem"[\s\S]*"npx"[\s\S]*server-filesystem/);
    for (const [text, error] of [
      ['{"name": ', /^Invalid JSON: /],
      ['{"command": "npx"}', /^Paste a named server object or a full mcpServers block\.$/],
      ['{}', /^Paste a named server object or a full mcpServers block\.$/],
    ]) {
      await page.fill('.mcp-add-form textarea', text);
      await page.click('.mcp-add-form button:has-text("Add")');
      assert.match(await page.textContent('.mcp-tab > .integrations-error'), error);
    }
    assert.deepEqual(await writes(), []);
    await page.fill(
      '.mcp-add-form textarea',
      JSON.stringify({ mcpServers: { notes: { url: 'http://127.0.0.1:7/mcp' }, git: { command: 'mcp-git' } } }),
    );
    await page.click('.mcp-add-form button:has-text("Add")');
    await page.waitForSelector('.mcp-row[data-server="git"]');
    assert.equal(await page.locator('.mcp-tab > .integrations-error').count(), 0);

    await page.click('.mcp-row[data-server="filesystem"] input[type="checkbox"]');
    await page.click('.mcp-row[data-server="broken"] button:has-text("Remove")');
    await page.waitForSelector('.mcp-row[data-server="broken"]', { state: 'detached' });
    await waitFor(async () => (await writes()).length === 4, 'four changes');
    assert.deepEqual(await writes(), [
      ['POST', '/v1/mcp', { name: 'notes', config: { url: 'http://127.0.0.1:7/mcp' } }],
      ['POST', '/v1/mcp', { name: 'git', config: { command: 'mcp-git' } }],
      ['PATCH', '/v1/mcp/filesystem', { enabled: false }],
      ['DELETE', '/v1/mcp/broken', null],
    ]);
    await context.close();
  });

  it('connects the preset by adding it and starting its sign-in', async () => {
    const { page, context } = await openTab();
    await page.click('.mcp-preset[data-preset="granola"] button');
    await page.waitForSelector('.mcp-row[data-server="granola"]');
    const sent = await writes();
    assert.equal(sent.length, 2);
    assert.deepEqual(sent[0].slice(0, 2), ['POST', '/v1/mcp']);
    assert.equal(sent[0][2].name, 'granola');
    assert.deepEqual(
      { ...sent[0][2].config, url: typeof sent[0][2].config.url },
      { type: 'http', url: 'string', auth: 'oauth' },
    );
    assert.deepEqual(sent[1], ['POST', '/v1/mcp/granola/connect', null]);
    assert.equal(await page.locator('.mcp-preset').count(), 0);
    await context.close();
  });
});
