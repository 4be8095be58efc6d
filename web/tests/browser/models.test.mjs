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
    .filter((r) => r.kind === 'http' && r.method !== 'GET' && /^\/v1\/(providers|settings)/.test(r.path))
    .map((r) => [r.method, r.path, r.body]);
const clearRequests = () => control(server, 'DELETE', 'requests');
const settingsReads = async () =>
  (await control(server, 'GET', 'requests')).requests.filter(
    (r) => r.kind === 'http' && r.method === 'GET' && r.path === '/v1/settings',
  );

async function openModels(options = {}) {
  const opened = await openPage(browser, server, options);
  const { page } = opened;
  page.on('dialog', (dialog) => (opened.dialogs ??= []).push(dialog.message()) && dialog.accept());
  await page.goto(`${site.url}/index.html`);
  await page.waitForSelector('[data-testid="first-screen"]');
  await page.click('.account-row');
  await page.getByRole('menuitem', { name: /Settings/ }).click();
  await page.locator('[data-testid="settings"]').getByRole('button', { name: 'Models', exact: true }).click();
  await page.waitForSelector('[data-testid="provider-gallery"] [data-provider="ollama"]');
  await clearRequests();
  return opened;
}

const tileStatus = (page, id) => page.locator(`.provider-tile[data-provider="${id}"] .provider-status`).textContent();

describe('provider gallery and form', () => {
  it('orders the tiles and shows their status', async () => {
    const { page, context, errors } = await openModels();
    const order = await page.locator('.provider-tile').evaluateAll((tiles) => tiles.map((t) => t.dataset.provider));
    assert.deepEqual(order, ['anthropic', 'openai', 'ollama', 'bedrock']);
    assert.match(await tileStatus(page, 'openai'), /^✓ Connected · used .+/);
    assert.equal(await tileStatus(page, 'anthropic'), 'Not set up');
    assert.equal(await tileStatus(page, 'ollama'), 'No key needed');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('shows a refused key, then tests and saves a good one and returns to the gallery', async () => {
    const { page, context } = await openModels();
    await page.click('.provider-tile[data-provider="anthropic"]');
    const test = page.locator('[data-testid="provider-test"]');
    assert.equal(await test.isDisabled(), true, 'no key typed yet');
    await page.fill('[data-field="api_key"] input', 'sk-invalid');
    await test.click();
    await waitFor(async () => (await page.locator('[data-testid="provider-error"]').textContent()) !== '', 'error');
    assert.equal(
      await page.locator('[data-testid="provider-error"]').textContent(),
      'The provider rejected these credentials (401 Unauthorized).',
    );
    await page.fill('[data-field="api_key"] input', 'sk-good');
    assert.equal(await page.locator('[data-testid="provider-error"]').textContent(), '');
    await test.click();
    await page.waitForSelector('[data-testid="provider-saved"]');
    await page.waitForSelector('[data-testid="provider-gallery"]');
    assert.match(await tileStatus(page, 'anthropic'), /^✓ Connected/);
    assert.deepEqual(await writes(), [
      ['POST', '/v1/providers/verify', { name: 'anthropic', fields: { api_key: 'sk-invalid' } }],
      ['POST', '/v1/providers/verify', { name: 'anthropic', fields: { api_key: 'sk-good' } }],
      ['POST', '/v1/providers', { name: 'anthropic', fields: { api_key: 'sk-good' } }],
    ]);
    await context.close();
  });

  it('keeps a typed key across a trip to the gallery', async () => {
    const { page, context } = await openModels();
    await page.click('.provider-tile[data-provider="anthropic"]');
    await page.fill('[data-field="api_key"] input', 'sk-typed');
    await page.getByRole('button', { name: /All providers/ }).click();
    await page.click('.provider-tile[data-provider="anthropic"]');
    assert.equal(await page.inputValue('[data-field="api_key"] input'), 'sk-typed');
    assert.deepEqual(await writes(), []);
    await context.close();
  });

  it('switches the chooser fields of Bedrock without losing typed values', async () => {
    const { page, context } = await openModels();
    await page.click('.provider-tile[data-provider="bedrock"]');
    const shown = () =>
      page.locator('.provider-choice-box [data-field]').evaluateAll((f) => f.map((x) => x.dataset.field));
    assert.deepEqual(await shown(), ['bedrock_api_key']);
    await page.fill('[data-field="bedrock_api_key"] input', 'br-key');
    await page.getByRole('radio', { name: /AWS profile/ }).check();
    assert.deepEqual(await shown(), ['aws_profile']);
    await page.getByRole('radio', { name: /Bedrock API key/ }).check();
    assert.equal(await page.inputValue('[data-field="bedrock_api_key"] input'), 'br-key');
    await page.getByRole('button', { name: 'Test & save' }).click();
    await page.waitForSelector('[data-testid="provider-gallery"]');
    assert.deepEqual(
      (await writes()).map((w) => w.slice(0, 2)),
      [
        ['POST', '/v1/providers/verify'],
        ['POST', '/v1/providers'],
      ],
    );
    assert.deepEqual((await writes())[1][2], {
      name: 'bedrock',
      fields: { region: 'us-east-1', auth_method: 'api_key', bedrock_api_key: 'br-key', aws_profile: '' },
    });
    await context.close();
  });

  it('hides the OpenAI endpoint behind its link, saves it on leaving the field, and removes the key after confirmation', async () => {
    const opened = await openModels();
    const { page, context } = opened;
    await page.click('.provider-tile[data-provider="openai"]');
    assert.equal(await page.getAttribute('[data-field="api_key"] input', 'placeholder'), '••••••••');
    assert.equal(await page.locator('[data-field="base_url"]').count(), 0);
    await page.getByRole('button', { name: /Custom endpoint/ }).click();
    await page.fill('[data-field="base_url"] input', ' https://proxy.example/v1 ');
    await page.locator('[data-field="base_url"] input').blur();
    await page.waitForSelector('[data-field="base_url"] .provider-saved');
    await page.click('[data-testid="remove-key"]');
    await page.waitForSelector('[data-testid="provider-gallery"]');
    assert.deepEqual(opened.dialogs, ['Remove the OpenAI (GPT) key from this computer?']);
    assert.deepEqual(await writes(), [
      ['POST', '/v1/providers', { name: 'openai', fields: { base_url: 'https://proxy.example/v1' } }],
      ['DELETE', '/v1/providers/openai', null],
    ]);
    assert.equal(await tileStatus(page, 'openai'), 'Not set up');
    await context.close();
  });
});

describe('model lists', () => {
  it('ticks, adds and makes default models of a provider', async () => {
    const { page, context } = await openModels();
    await page.click('.provider-tile[data-provider="openai"]');
    const rows = () =>
      page.locator('[data-testid="provider-models"] .model-row').evaluateAll((r) => r.map((x) => x.dataset.model));
    assert.deepEqual(await rows(), ['gpt-5.6-sol', 'gpt-5.6-mini', 'openai:gpt-5.6-sol']);
    const defaultBox = page.locator('[data-testid="provider-models"] [data-model="openai:gpt-5.6-sol"] input');
    assert.equal(await defaultBox.isDisabled(), true);
    // The boxes follow the server's answer, so click and wait rather than check().
    await page.locator('[data-testid="provider-models"] [data-model="gpt-5.6-mini"] input').click();
    await waitFor(
      () => page.locator('[data-testid="provider-models"] [data-model="gpt-5.6-mini"] input').isChecked(),
      'ticked',
    );
    await page.fill('[data-testid="model-add-input"]', ' gpt-x ');
    await page.press('[data-testid="model-add-input"]', 'Enter');
    await waitFor(async () => (await page.inputValue('[data-testid="model-add-input"]')) === '', 'input cleared');
    await page
      .locator('[data-testid="provider-models"] [data-model="gpt-5.6-mini"]')
      .getByRole('button', { name: 'Make default' })
      .click();
    await waitFor(
      async () => await page.locator('[data-testid="provider-models"] [data-model="gpt-5.6-mini"] input').isDisabled(),
      'new default',
    );
    assert.deepEqual(await writes(), [
      ['POST', '/v1/settings/models/add', { model: 'gpt-5.6-mini' }],
      ['POST', '/v1/settings/models/add', { model: 'gpt-x' }],
      ['POST', '/v1/settings/default-model', { model: 'gpt-5.6-mini' }],
    ]);
    await context.close();
  });

  it('sends family-prefixed ids for Bedrock and shows included models before a key is set', async () => {
    const { page, context } = await openModels();
    await page.click('.provider-tile[data-provider="bedrock"]');
    assert.deepEqual(await page.locator('[data-testid="included-models"] li').allTextContents(), [
      'claude/claude-opus-5',
    ]);
    await control(server, 'POST', 'seed', { providers: [{ name: 'bedrock', configured: true }] });
    await page.getByRole('button', { name: /All providers/ }).click();
    await page.reload();
    await page.click('.account-row');
    await page.getByRole('menuitem', { name: /Settings/ }).click();
    await page.locator('[data-testid="settings"]').getByRole('button', { name: 'Models', exact: true }).click();
    await page.click('.provider-tile[data-provider="bedrock"]');
    await clearRequests();
    await page.fill('[data-testid="model-add-input"]', 'claude-x');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await waitFor(async () => (await writes()).length === 1, 'first add');
    await page.selectOption('[data-testid="provider-models"] select', 'other');
    await page.fill('[data-testid="model-add-input"]', 'claude/claude-y');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await waitFor(async () => (await writes()).length === 2, 'second add');
    assert.deepEqual(await writes(), [
      ['POST', '/v1/settings/models/add', { model: 'bedrock:claude/claude-x' }],
      ['POST', '/v1/settings/models/add', { model: 'bedrock:claude/claude-y' }],
    ]);
    await context.close();
  });

  it('removes a model from the composer picker but never the default', async () => {
    const { page, context } = await openModels();
    const picker = page.locator('[data-testid="composer-picker"]');
    assert.equal(await picker.locator('[data-model="openai:gpt-5.6-sol"] input').isDisabled(), true);
    assert.deepEqual(await picker.locator('[data-model="anthropic:claude-opus-5"] span').allTextContents(), [
      'Claude Opus 5',
      'Anthropic',
    ]);
    await picker.locator('[data-model="anthropic:claude-opus-5"] input').click();
    await page.waitForSelector('[data-testid="composer-picker"] [data-model="anthropic:claude-opus-5"]', {
      state: 'detached',
    });
    assert.deepEqual(await writes(), [['POST', '/v1/settings/models/remove', { model: 'anthropic:claude-opus-5' }]]);
    await context.close();
  });
});

describe('token savings and compaction', () => {
  it('reads the settings record once for the whole tab', async () => {
    const { page, context } = await openPage(browser, server);
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="first-screen"]');
    await page.click('.account-row');
    await page.getByRole('menuitem', { name: /Settings/ }).click();
    await page.waitForSelector('[data-testid="general-settings"]');
    // The boot reads the record twice; on a busy machine a read can reach the server after the
    // page drew, so the count starts once both have arrived and nothing more came for a while.
    let seen = -1;
    await waitFor(async () => {
      const now = (await settingsReads()).length;
      const settled = now >= 2 && now === seen;
      seen = now;
      if (!settled) await new Promise((r) => setTimeout(r, 300));
      return settled;
    }, 'the boot reads of the settings');
    await clearRequests();
    await page.locator('[data-testid="settings"]').getByRole('button', { name: 'Models', exact: true }).click();
    await page.waitForSelector('[data-testid="compaction-model"]');
    await page.waitForSelector('[data-testid="pdf-max-pages"]');
    await page.waitForSelector('[data-testid="provider-gallery"] [data-provider="ollama"]');
    assert.equal((await settingsReads()).length, 1);
    await context.close();
  });

  it('sends only the changed key, with clamped values', async () => {
    const { page, context } = await openModels();
    await page.getByRole('button', { name: 'Send page images' }).click();
    await page.fill('[data-testid="pdf-max-pages"]', '500');
    await page.fill('[data-testid="compaction-threshold"]', '99');
    await page.selectOption('[data-testid="compaction-model"]', 'anthropic:claude-opus-5');
    await waitFor(async () => (await writes()).length >= 4, 'writes');
    const sent = await writes();
    assert.deepEqual(sent[0], ['POST', '/v1/settings/pdf', { pdf_fallback: 'images' }]);
    assert.deepEqual(sent.at(-3), ['POST', '/v1/settings/pdf', { pdf_max_pages: 100 }]);
    assert.deepEqual(sent.at(-2), ['POST', '/v1/settings/compaction', { compaction_threshold_pct: 0.95 }]);
    assert.deepEqual(sent.at(-1), ['POST', '/v1/settings/compaction', { compaction_model: 'anthropic:claude-opus-5' }]);
    assert.equal(await page.inputValue('[data-testid="pdf-max-pages"]'), '100');
    assert.deepEqual(await page.locator('[data-testid="compaction-model"] option').allTextContents(), [
      "Session's own model (default)",
      'GPT-5.6 Sol',
      'Claude Opus 5',
      'Llama 4',
    ]);
    await context.close();
  });
});
