import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { bridgeCalls, control, launchBrowser, openPage, startAgentServer, startStatic } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
// The minifier may quote a text with ', " or `.
const quoted = (text) => `["'\`]${escapeRe(text)}["'\`]`;

/** Serves the page's scripts with one edit applied to the chunk that holds the given text. */
async function tamperScripts(page, edit) {
  let applied = 0;
  await page.route('**/assets/*.js', async (route) => {
    const response = await route.fetch();
    const body = await response.text();
    const changed = edit(body);
    if (changed !== body) applied++;
    await route.fulfill({ response, body: changed });
  });
  return () => applied;
}

describe('locale', () => {
  it('switches the locale: document title, language, storage and the tray', async () => {
    const { page, context } = await openPage(browser, server, { bridge: {}, platform: 'linux' });
    await page.addInitScript(
      () => localStorage.getItem('tenvora:locale') || localStorage.setItem('tenvora:locale', 'en'),
    );
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="first-screen"]');
    assert.equal(await page.title(), 'Tenvora');
    assert.deepEqual(
      (await bridgeCalls(page)).find((c) => c.command === 'set_tray_locale'),
      {
        command: 'set_tray_locale',
        args: { locale: 'en', open: 'Open Tenvora', settings: 'Settings', quit: 'Quit' },
      },
    );

    await page.click('.sidebar-settings');
    await page.selectOption('[data-testid="locale-picker"]', 'zh-Hans');
    await page.waitForFunction(() => document.title === '泰沃拉');
    assert.equal(await page.getAttribute('html', 'lang'), 'zh-Hans');
    assert.equal(await page.getAttribute('html', 'data-locale'), 'zh-Hans');
    assert.equal(await page.evaluate(() => localStorage.getItem('tenvora:locale')), 'zh-Hans');
    assert.equal(await page.textContent('.sidebar-settings'), '设置');
    const trayCalls = (await bridgeCalls(page)).filter((c) => c.command === 'set_tray_locale');
    assert.deepEqual(trayCalls.at(-1).args, { locale: 'zh-Hans', open: '打开泰沃拉', settings: '设置', quit: '退出' });

    await page.selectOption('[data-testid="locale-picker"]', 'zh-Hant');
    await page.waitForFunction(() => document.title === '泰渥拉');
    await page.reload();
    await page.waitForSelector('[data-testid="first-screen"]');
    assert.equal(await page.title(), '泰渥拉', 'the choice survives a reload');
    await context.close();
  });

  it('follows the browser language when the stored choice is not a locale', async () => {
    const context = await browser.newContext({ locale: 'ja-JP' });
    const page = await context.newPage();
    await page.addInitScript(
      ({ http, ws, token }) => {
        Object.assign(window, { __FENNIMOR_HTTP__: http, __FENNIMOR_WS__: ws, __FENNIMOR_API_TOKEN__: token });
        localStorage.setItem('tenvora:locale', 'de');
      },
      { http: server.url, ws: server.wsUrl, token: (await import('./harness.mjs')).TOKEN },
    );
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="first-screen"]');
    assert.equal(await page.getAttribute('html', 'lang'), 'ja');
    assert.equal(await page.textContent('.sidebar-settings'), '設定');
    await context.close();
  });

  it('refuses to start with a translation whose placeholder changed', async () => {
    const { page, context, errors } = await openPage(browser, server);
    const applied = await tamperScripts(page, (body) =>
      body.replace(new RegExp(quoted('さらに {count} 件表示')), '"さらに {number} 件表示"'),
    );
    const stopped = page.waitForEvent('pageerror');
    await page.goto(`${site.url}/index.html`);
    await stopped;
    assert.equal(applied(), 1);
    assert.ok(errors.includes('Tenvora locale placeholder mismatch: ja:sidebar.showMoreCount'), errors.join('\n'));
    assert.equal(await page.locator('#root').innerHTML(), '');
    await context.close();
  });

  it('refuses to start with a translation that lacks a key', async () => {
    const { page, context, errors } = await openPage(browser, server);
    const applied = await tamperScripts(page, (body) =>
      body.replace(new RegExp(`${quoted('sidebar.showLess')}:${quoted('Afficher moins')},`), ''),
    );
    const stopped = page.waitForEvent('pageerror');
    await page.goto(`${site.url}/index.html`);
    await stopped;
    assert.equal(applied(), 1);
    assert.ok(
      errors.includes('Tenvora locale fr does not exactly match the English message catalog'),
      errors.join('\n'),
    );
    assert.equal(await page.locator('#root').innerHTML(), '');
    await context.close();
  });
});
