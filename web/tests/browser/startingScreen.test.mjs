// The first screen drawn from the last window's picture while the agent server does not answer
// yet: every request to it is held in the browser until the test lets them through together, as
// if the server had just come up.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { control, launchBrowser, openPage, startAgentServer, startStatic } from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(async () => {
  await control(server, 'POST', 'reset');
  await control(server, 'POST', 'seed', { settings: { nav_layout: 'flat' } });
});

const KEY = 'tenvora:last-screen';
const PICTURE = {
  version: 1,
  sessions: [
    {
      session_id: 's-welcome',
      title: 'Report, as it was called',
      agent: 'fennim',
      updated_at: '2026-12-11T16:20:00.000Z',
      pinned: true,
    },
    { session_id: 's-stale', title: 'Deleted since', agent: 'fennim', updated_at: '2026-12-12T09:00:00.000Z' },
  ],
  open: { agent: 'fennim', sessionId: 's-stale', workspace: null },
  sidebar: { layout: 'flat', peek: null, personas: null, automations: [] },
};

/** Opens the page with `stored` under the picture's key and every agent-server request held. */
async function openHeld(stored) {
  const opened = await openPage(browser, server);
  const held = [];
  await opened.page.route(`${server.url}/v1/**`, (route) => held.push(route));
  if (stored !== null)
    await opened.page.addInitScript(([key, value]) => localStorage.setItem(key, value), [KEY, stored]);
  await opened.page.goto(`${site.url}/index.html`);
  const release = async () => {
    for (const route of held.splice(0)) await route.continue();
    await opened.page.unroute(`${server.url}/v1/**`);
  };
  return { ...opened, held, release };
}

const rows = (page) => page.$$eval('[data-session-id]', (list) => list.map((row) => row.dataset.sessionId));
const title = (page) => page.textContent('[data-testid="session-title"]');
const serverPaths = async () =>
  (await control(server, 'GET', 'requests')).requests.filter((r) => r.kind === 'http').map((r) => r.path);

describe('the first screen', () => {
  it('shows the last window before the server answers, takes no click, then shows the server’s', async () => {
    const { page, context, errors, held, release } = await openHeld(JSON.stringify(PICTURE));
    await page.waitForSelector('[data-testid="starting-screen"] [data-session-id="s-stale"]');
    assert.ok(held.length > 0, 'requests wait for the server');
    assert.deepEqual(await rows(page), ['s-welcome', 's-stale']);
    assert.equal(await title(page), 'Deleted since');
    assert.equal(await page.textContent('[data-testid="splash"]'), 'Starting Tenvora…');

    // A click on a pictured row or the composer reaches nothing.
    const box = await page.locator('[data-session-id="s-welcome"]').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const composer = await page.locator('[data-testid="composer"] textarea').boundingBox();
    await page.mouse.click(composer.x + 20, composer.y + 10);
    await page.keyboard.type('typed too soon');
    assert.equal(await title(page), 'Deleted since');
    assert.equal(await page.inputValue('[data-testid="composer"] textarea'), '');

    await release();
    await page.waitForSelector('[data-testid="first-screen"]');
    // The stale entry is gone, the renamed one has its new title, the new ones are listed, and the
    // open conversation, gone on the server, gave way to the one the server's list reopens.
    await page.waitForFunction(() => !document.querySelector('[data-session-id="s-stale"]'));
    assert.deepEqual((await rows(page)).sort(), ['s-code-1', 's-slack-1', 's-welcome']);
    assert.equal(await page.textContent('[data-session-id="s-welcome"]'), 'Quarterly report draft');
    assert.equal(await title(page), 'Quarterly report draft');
    assert.equal((await serverPaths()).filter((p) => p.includes('s-stale')).length, 0);

    const next = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), KEY));
    assert.equal(next.open.sessionId, 's-welcome');
    assert.deepEqual(next.sessions.map((s) => s.session_id).sort(), ['s-code-1', 's-old', 's-slack-1', 's-welcome']);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('shows the empty window on a first start, before anything reached the server', async () => {
    const { page, context, held, release } = await openHeld(null);
    await page.waitForSelector('[data-testid="starting-screen"] [data-testid="composer"]');
    assert.ok(held.length > 0);
    assert.deepEqual(await serverPaths(), []);
    assert.equal(await page.locator('[data-testid="sidebar"]').count(), 1);
    assert.deepEqual(await rows(page), []);
    assert.equal(await title(page), 'New session');
    await release();
    await page.waitForSelector('[data-testid="first-screen"] [data-session-id="s-welcome"]');
    await context.close();
  });

  for (const [name, stored] of [
    ['not JSON', '{"version": 1, "sessions": ['],
    ['of an older version', JSON.stringify({ ...PICTURE, version: 0 })],
    ['with a summary of the wrong shape', JSON.stringify({ ...PICTURE, sessions: [{ session_id: 42 }] })],
  ]) {
    it(`starts as a fresh page from a picture ${name}, and keeps the server's next`, async () => {
      const { page, context, release } = await openHeld(stored);
      await page.waitForSelector('[data-testid="starting-screen"] [data-testid="splash"]');
      assert.deepEqual(await rows(page), []);
      assert.equal(await title(page), 'New session');
      await release();
      await page.waitForSelector('[data-testid="first-screen"] [data-session-id="s-welcome"]');
      await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key) ?? '{}').version === 1, KEY);
      const next = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), KEY));
      assert.ok(next.sessions.some((s) => s.session_id === 's-welcome'));
      await context.close();
    });
  }
});
