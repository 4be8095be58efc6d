import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { SESSION_SHOWN, control, launchBrowser, openPage, startAgentServer, startStatic, waitFor } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const changes = async (prefix) =>
  (await control(server, 'GET', 'requests')).requests
    .filter((r) => r.kind === 'http' && r.method !== 'GET' && r.path.startsWith(prefix))
    .map((r) => [r.method, r.path, r.body ?? null]);

async function open(query) {
  const opened = await openPage(browser, server);
  await opened.page.goto(`${site.url}/tests/browser/memorybench/index.html?${query}`);
  return opened;
}

describe('memory tab', () => {
  it('edits, keeps a blanked edit unchanged, deletes and forgets everything with the exact requests', async () => {
    const { page, context, errors } = await open('screen=memory');
    const rows = page.locator('[data-testid="memory-row"]');
    await page.waitForSelector('text=Works in the Europe/Berlin time zone.');
    assert.equal(await rows.count(), 2);

    await rows.first().getByRole('button', { name: 'Fix this' }).click();
    const area = rows.first().locator('textarea');
    assert.equal(await area.evaluate((el) => el === document.activeElement), true);
    await area.fill('  Prefers short reports.  ');
    await area.press('Enter');
    await page.waitForSelector('text=Prefers short reports.');

    await rows.first().getByRole('button', { name: 'Fix this' }).click();
    await rows.first().locator('textarea').fill('   ');
    await rows.first().getByRole('button', { name: 'Save' }).click();
    await page.waitForSelector('text=Prefers short reports.');

    await rows.nth(1).getByRole('button', { name: 'Delete this' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="memory-row"]').length === 1);

    page.once('dialog', (d) => d.dismiss());
    await page.getByRole('button', { name: /Forget everything/ }).click();
    await page.waitForTimeout(50);
    assert.equal(await rows.count(), 1, 'declining sends nothing');
    page.once('dialog', (d) => d.accept());
    await page.getByRole('button', { name: /Forget everything/ }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="memory-row"]').length === 0);
    assert.equal(await page.getByRole('button', { name: /Forget everything/ }).count(), 0);

    assert.deepEqual(await changes('/v1/memory'), [
      ['PATCH', '/v1/memory/1', { content: 'Prefers short reports.' }],
      ['DELETE', '/v1/memory/2', null],
      ['DELETE', '/v1/memory', null],
    ]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('switches remembering off and saves the instructions untrimmed', async () => {
    const { page, context } = await open('screen=memory');
    const toggle = page.getByRole('switch');
    await page.waitForSelector('[data-testid="user-rules"]');
    const save = page.locator('[data-testid="user-rules"] button');
    assert.equal(await save.isDisabled(), true);
    await toggle.click();
    await page.waitForFunction(() => !document.querySelector('[role="switch"]').checked);
    await page.locator('[data-testid="user-rules"] textarea').fill('Use DD-MM-YYYY for dates ');
    await save.click();
    await page.waitForSelector('[data-testid="user-rules"] [role="status"]');
    assert.deepEqual(await changes('/v1/memory/settings'), [
      ['PUT', '/v1/memory/settings', { enabled: false }],
      ['PUT', '/v1/memory/settings', { user_rules: 'Use DD-MM-YYYY for dates ' }],
    ]);
    const state = await control(server, 'GET', 'state');
    assert.deepEqual(state.memory_settings, { enabled: false, user_rules: 'Use DD-MM-YYYY for dates ' });
    await context.close();
  });

  it('reloads when another screen announces a memory change', async () => {
    const { page, context } = await open('screen=memory');
    await page.waitForSelector('[data-testid="memory-row"]');
    await control(server, 'POST', 'seed', { memory: [{ id: 7, content: 'Likes tea.' }] });
    await page.evaluate(() => window.dispatchEvent(new Event('fennimor:memory-changed')));
    await page.waitForSelector('text=Likes tea.');
    await context.close();
  });
});

describe('skills tab', () => {
  it('creates a skill, shows the uploaded badge, toggles, and deletes only on the second press', async () => {
    const { page, context } = await open('screen=skills');
    await page.waitForSelector('[data-testid="skill-row"][data-name="brand-check"]');
    const badges = await page.locator('[data-testid="skill-source"]').allTextContents();
    assert.deepEqual(badges, ['uploaded']);

    await page.getByRole('button', { name: /Add/ }).first().click();
    await page.locator('[data-entry="write"]').click();
    const editor = page.locator('[data-testid="skill-editor"]');
    await editor.locator('input').first().fill('  weekly-report ');
    assert.equal(await editor.getByRole('button').first().isDisabled(), true);
    await editor.locator('textarea').fill('1. Gather\n2. Write');
    await editor.getByRole('button').first().click();
    await page.waitForSelector('[data-testid="skill-row"][data-name="weekly-report"]');
    assert.match(await page.locator('[data-testid="skill-notice"]').textContent(), /^weekly-report/);

    await page.getByRole('switch', { name: 'brand-check enabled' }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label="brand-check enabled"]').checked);

    const del = page.getByRole('button', { name: 'Delete weekly-digest' });
    await del.click();
    assert.equal((await changes('/v1/skills')).filter(([m]) => m === 'DELETE').length, 0, 'first press only arms');
    await page.locator('h2').click();
    await del.click();
    await page.waitForTimeout(50);
    assert.equal((await changes('/v1/skills')).filter(([m]) => m === 'DELETE').length, 0, 'leaving disarms');
    await del.click();
    await page.waitForFunction(() => !document.querySelector('[data-name="weekly-digest"]'));

    assert.deepEqual(await changes('/v1/skills'), [
      ['POST', '/v1/skills', { name: 'weekly-report', description: '', instructions: '1. Gather\n2. Write' }],
      ['PATCH', '/v1/skills/brand-check', { enabled: true }],
      ['DELETE', '/v1/skills/weekly-digest', null],
    ]);
    await context.close();
  });

  it('shows a server refusal as a localized alert', async () => {
    const { page, context } = await open('screen=skills');
    await page.waitForSelector('[data-testid="skill-row"]');
    await page.getByRole('button', { name: /Add/ }).first().click();
    await page.locator('[data-entry="write"]').click();
    const editor = page.locator('[data-testid="skill-editor"]');
    await editor.locator('input').first().fill('weekly-digest');
    await editor.locator('textarea').fill('x');
    await editor.getByRole('button').first().click();
    const alert = await page.waitForSelector('[role="alert"]');
    assert.ok((await alert.textContent()).length > 0);
    await context.close();
  });

  it('stages an uploaded file as one base64 text, twice for the same file, and installs it after review', async () => {
    const { page, context } = await open('screen=skills');
    await page.waitForSelector('[data-testid="skill-row"]');
    // Larger than one 32 KiB slice of the encoder.
    const bytes = Buffer.concat([Buffer.from('PK\u0003\u0004'), Buffer.alloc(100_000, 7)]);
    const file = { name: 'Summarize.zip', mimeType: 'application/zip', buffer: bytes };
    await page.setInputFiles('[data-testid="skill-upload"]', file);
    await page.waitForSelector('[data-testid="skill-review"]');
    await page.locator('[data-testid="skill-review"]').getByRole('button').nth(1).click();
    await page.setInputFiles('[data-testid="skill-upload"]', file);
    await page.waitForSelector('[data-testid="skill-review"]');
    const uploads = (await changes('/v1/skills/upload')).filter(([, path]) => path === '/v1/skills/upload');
    assert.equal(uploads.length, 2);
    assert.deepEqual(uploads[0][2], { data_b64: bytes.toString('base64'), filename: 'Summarize.zip' });
    await page.locator('[data-testid="skill-review"]').getByRole('button').first().click();
    await page.waitForSelector('[data-testid="skill-notice"]');
    const confirm = (await changes('/v1/skills/upload/confirm'))[0];
    assert.equal(confirm[2].scope, 'global');
    assert.equal('workspace' in confirm[2], false);
    await context.close();
  });

  it('hands "Create with Tenvora" to the creation handler with an empty text', async () => {
    const { page, context } = await open('screen=skills');
    await page.getByRole('button', { name: /Add/ }).first().click();
    await page.locator('[data-entry="create"]').click();
    assert.deepEqual(await page.evaluate(() => window.__events), [['createSkill', '']]);
    assert.equal(await page.locator('[role="menu"]').count(), 0);
    await context.close();
  });
});

describe('personas tab', () => {
  it('asks before disabling a persona with one open conversation and disables one without at once', async () => {
    await control(server, 'POST', 'seed', {
      personas: [{ id: 'ops', name: 'Ops Fennimor', enabled: true, surfaced: false, default: false, builtin: false }],
      sessions: [{ session_id: 's-ops', agent: 'ops', title: 'Ops run', archived: false }],
    });
    const { page, context } = await open('screen=personas');
    const ops = page.locator('[data-testid="persona-row"][data-id="ops"]');
    await ops.waitFor();
    await ops.getByRole('checkbox', { name: 'Enabled' }).click();
    const ask = ops.locator('[data-testid="persona-disable-ask"]');
    assert.match(await ask.textContent(), /its 1 conversation —/);
    assert.equal((await changes('/v1/personas')).length, 0);
    await ask.getByRole('button', { name: 'Disable' }).click();
    await page.waitForFunction(() => !document.querySelector('[data-id="ops"] input[type="checkbox"]').checked);
    assert.equal(await ops.getByRole('checkbox', { name: 'In picker' }).isDisabled(), true);
    assert.equal(await ops.getByRole('button', { name: 'Set default' }).isDisabled(), true);

    const chat = page.locator('[data-testid="persona-row"][data-id="chat"]');
    await chat.getByRole('checkbox', { name: 'Enabled' }).click();
    await page.waitForFunction(() => !document.querySelector('[data-id="chat"] input[type="checkbox"]').checked);
    assert.deepEqual(await changes('/v1/personas'), [
      ['POST', '/v1/personas/ops', { enabled: false }],
      ['POST', '/v1/personas/chat', { enabled: false }],
    ]);
    await context.close();
  });

  it('installs from a directory and shows the consent card; deletes with a confirmation', async () => {
    const { page, context } = await open('screen=personas');
    await page.locator('[data-testid="persona-row"]').first().waitFor();
    await page.getByRole('combobox', { name: 'Source' }).selectOption('dir');
    await page.getByRole('textbox', { name: 'Persona source' }).fill(' /tmp/helper ');
    await page.getByRole('textbox', { name: 'Persona source' }).press('Enter');
    const installed = await page.waitForSelector('[data-testid="persona-installed"]');
    assert.match(await installed.textContent(), /Installed 1 persona\(s\)/);
    assert.match(await installed.textContent(), /Tools: read_file/);
    assert.match(await installed.textContent(), /Risk: read/);
    await page.locator('[data-testid="persona-row"][data-id="helper"]').waitFor();

    const helper = page.locator('[data-testid="persona-row"][data-id="helper"]');
    await helper.getByRole('button', { name: 'Delete this persona' }).click();
    await helper.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.waitForFunction(() => !document.querySelector('[data-id="helper"]'));
    assert.deepEqual(await changes('/v1/personas'), [
      ['POST', '/v1/personas/install', { dir: '/tmp/helper' }],
      ['DELETE', '/v1/personas/helper', null],
    ]);
    await context.close();
  });

  it('shows the gallery as not enabled and opens the persona page, whose switches send their requests', async () => {
    const { page, context } = await open('screen=personas');
    await page.getByRole('button', { name: 'Open →' }).click();
    await page.waitForSelector('text=Cloud Gallery is not enabled');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[data-testid="persona-gallery"]').count(), 0);

    await page.getByRole('button', { name: 'Configure Coder' }).click();
    await page.waitForSelector('[data-testid="persona-page"] h1');
    assert.equal(await page.locator('[data-testid="persona-page"] h1').textContent(), 'Coder Fennimor');
    await page.getByRole('switch', { name: 'Enable this persona' }).click();
    await page.waitForSelector('text=Disabled');
    const defaults = page.locator('[data-testid="persona-defaults"] [role="switch"]');
    await defaults.first().click();
    await waitFor(async () => (await changes('/v1/personas')).length >= 2, 'the connection switch');
    assert.deepEqual(await changes('/v1/personas'), [
      ['POST', '/v1/personas/code/enable', { enabled: false }],
      ['POST', '/v1/personas/code/connections', { connector: 'github', enabled: false }],
    ]);
    await page.getByRole('button', { name: 'Back' }).click();
    await page.waitForSelector('[data-testid="personas-tab"]');
    await context.close();
  });
});

describe('in the Settings view', () => {
  async function openSettings(flag) {
    const opened = await openPage(browser, server);
    if (flag) await opened.page.addInitScript(() => localStorage.setItem('vyx.flag.personas', '1'));
    await opened.page.goto(`${site.url}/index.html`);
    await opened.page.waitForSelector(SESSION_SHOWN);
    await opened.page.keyboard.press('Control+,');
    await opened.page.waitForSelector('[data-testid="settings"]');
    return opened;
  }

  it('offers Skills and Memory in order, and Personas only while the flag is on', async () => {
    const off = await openSettings(false);
    const tabs = await off.page
      .locator('[data-testid="settings"] button[data-tab]')
      .evaluateAll((b) => b.map((x) => x.dataset.tab));
    assert.ok(
      tabs.indexOf('skills') > tabs.indexOf('appearance') && tabs.indexOf('skills') < tabs.indexOf('voice'),
      tabs.join(),
    );
    assert.ok(tabs.indexOf('memory') > tabs.indexOf('voice'), tabs.join());
    assert.equal(tabs.includes('personas'), false);
    await off.page.click('button[data-tab="memory"]');
    await off.page.waitForSelector('[data-testid="memory-row"]');
    await off.context.close();

    const on = await openSettings(true);
    await on.page.click('button[data-tab="personas"]');
    await on.page.getByRole('button', { name: 'Configure Coder' }).click();
    await on.page.waitForSelector('[data-testid="persona-page"] h1');
    assert.equal(await on.page.locator('[data-testid="first-screen"]').getAttribute('data-view'), 'persona');
    await on.page.getByRole('button', { name: 'Back' }).click();
    await on.page.waitForSelector('[data-testid="settings"][data-tab="personas"]');
    await on.context.close();
  });
});
