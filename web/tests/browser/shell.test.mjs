import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import {
  TOKEN,
  bridgeCalls,
  control,
  launchBrowser,
  openPage,
  pauseClock,
  startAgentServer,
  startStatic,
  waitFor,
} from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const recorded = async () => (await control(server, 'GET', 'requests')).requests;

describe('agent server traffic', () => {
  it('sends the token with every request and offers it on every socket', async () => {
    const { page, context } = await openPage(browser, server);
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="first-screen"]');
    await page.waitForSelector('.model-label[data-connected="true"]');
    const requests = await recorded();
    const httpRequests = requests.filter((r) => r.kind === 'http');
    const sockets = requests.filter((r) => r.kind === 'ws' && r.method === 'OPEN');
    assert.ok(httpRequests.length >= 5, `${httpRequests.length} requests`);
    for (const r of httpRequests) assert.equal(r.headers['x-quillomast-token'], TOKEN, `${r.method} ${r.path}`);
    const paths = sockets.map((s) => s.path.split('?')[0]).sort();
    assert.ok(paths.includes('/ws/events'), paths.join());
    assert.ok(
      paths.some((p) => p.startsWith('/ws/session/')),
      paths.join(),
    );
    for (const s of sockets) assert.equal(s.headers['sec-websocket-protocol'], `quillomast, ${TOKEN}`);
    await context.close();
  });

  it('reopens the event socket after the server drops it', async () => {
    const { page, context } = await openPage(browser, server, { clock: true });
    // Counts the sockets the page has seen closed, so the test knows when the drop was heard.
    await page.addInitScript(() => {
      const Native = window.WebSocket;
      window.__closed = 0;
      window.WebSocket = class extends Native {
        constructor(...args) {
          super(...args);
          this.addEventListener('close', () => window.__closed++);
        }
      };
    });
    await page.goto(`${site.url}/index.html`);
    await page.clock.runFor(2000);
    await page.waitForSelector('[data-testid="first-screen"]');
    const opens = async () =>
      (await recorded()).filter((r) => r.kind === 'ws' && r.method === 'OPEN' && r.path === '/ws/events').length;
    assert.equal(await opens(), 1);
    // From here on the page's time moves only when the test says so.
    await pauseClock(page);
    await control(server, 'POST', 'faults', { drop_sockets: true });
    await page.waitForFunction(() => window.__closed >= 2);
    await page.clock.runFor(4900);
    await page.waitForTimeout(200);
    assert.equal(await opens(), 1, 'not before five seconds');
    await page.clock.runFor(100);
    await waitFor(async () => (await opens()) >= 2, 'the reconnection');
    assert.equal(await opens(), 2);
    await context.close();
  });
});

describe('shell bridge', () => {
  it('passes required commands to the shell and its errors back unchanged', async () => {
    const bridge = {
      start_dictation: { error: 'Voice Input is not supported on this device.' },
      check_for_update: { value: { version: '0.2.0' } },
      get_app_version: { error: 'boom' },
      pick_folder: { value: '' },
    };
    const { page, context } = await openPage(browser, server, { bridge });
    await page.goto(`${site.url}/tests/browser/probe/index.html`);
    await page.waitForFunction(() => window.__probe);
    const results = await page.evaluate(async () => {
      const p = window.__probe;
      return {
        required: await p.invokeRequired('start_dictation').then(
          () => 'resolved',
          (e) => e,
        ),
        update: await p.invokeRequired('check_for_update'),
        optional: await p.invokeOptional('get_app_version'),
        folder: await p.pickFolder(),
      };
    });
    assert.deepEqual(results, {
      required: 'Voice Input is not supported on this device.',
      update: { version: '0.2.0' },
      optional: null,
      folder: null,
    });
    assert.deepEqual(
      (await bridgeCalls(page)).map((c) => c.command),
      ['start_dictation', 'check_for_update', 'get_app_version', 'pick_folder'],
    );
    await context.close();
  });

  it('outside the shell refuses required commands with the desktop text', async () => {
    const { page, context } = await openPage(browser, server);
    await page.goto(`${site.url}/tests/browser/probe/index.html`);
    await page.waitForFunction(() => window.__probe);
    const message = await page.evaluate(() => window.__probe.invokeRequired('install_update').catch((e) => e.message));
    assert.equal(message, 'This feature is available in the desktop app.');
    const remote = await page.evaluate(() => window.__probe.invokeRemote('remote_get_state'));
    assert.equal(remote.status, 'disabled');
    await context.close();
  });

  it('delivers shell events to subscribers', async () => {
    const { page, context } = await openPage(browser, server, { bridge: {} });
    await page.goto(`${site.url}/tests/browser/probe/index.html`);
    await page.waitForFunction(() => window.__probe);
    const seen = await page.evaluate(async () => {
      const got = [];
      const stop = await window.__probe.onRemoteStateChanged((s) => got.push(s.status));
      window.__emitShellEvent('tenvora-remote-state-changed', { status: 'online' });
      stop();
      window.__emitShellEvent('tenvora-remote-state-changed', { status: 'offline' });
      return got;
    });
    assert.deepEqual(seen, ['online']);
    await context.close();
  });

  it('opens settings when the menu-bar item asks', async () => {
    const { page, context } = await openPage(browser, server, { bridge: {} });
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="first-screen"]');
    await page.evaluate(() => window.dispatchEvent(new Event('fennimor:open-settings')));
    await page.waitForSelector('[data-testid="settings"]');
    await context.close();
  });
});

describe('markdown links', () => {
  const history = [
    { role: 'user', content: 'links please', ts: 1765500000 },
    {
      role: 'assistant',
      content:
        'Read [the site](https://example.com/docs), avoid [this](javascript:alert(1)), open [report](artifact:out/report.pdf) or [report.pdf](artifact:out/report.pdf). <img src=x onerror="window.__xss=1">',
    },
  ];

  async function openWithHistory(bridge) {
    await control(server, 'POST', 'seed', {
      sessions: [{ session_id: 'md-1', title: 'Links', agent: 'fennim', updated_at: '2099-01-01T00:00:00Z' }],
      history: { 'md-1': history },
    });
    const opened = await openPage(browser, server, { bridge });
    await opened.page.goto(`${site.url}/index.html`);
    await opened.page.waitForSelector('.md a');
    return opened;
  }

  it('opens web links through the shell, never as a new window', async () => {
    const { page, context } = await openWithHistory({});
    let popups = 0;
    const countPopup = () => popups++;
    // The browser context the tests of this file share: any new window of this test opens there.
    page.context().on('page', countPopup);
    await page.click('.md a[href="https://example.com/docs"]');
    await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.command === 'open_external_url'));
    const opened = (await bridgeCalls(page)).filter((c) => c.command === 'open_external_url');
    assert.deepEqual(opened, [{ command: 'open_external_url', args: { url: 'https://example.com/docs' } }]);
    assert.equal(popups, 0);
    page.context().off('page', countPopup);
    assert.equal(page.url(), `${site.url}/index.html`);
    await context.close();
  });

  it('empties unsafe targets, draws artifact chips and renders no raw HTML', async () => {
    const { page, context } = await openWithHistory(null);
    const unsafe = page.locator('.md a', { hasText: 'this' });
    assert.equal((await unsafe.getAttribute('href')) ?? '', '');
    assert.equal(await page.locator('.md img').count(), 0);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    const chips = page.locator('.md button.artifact-chip');
    assert.equal(await chips.count(), 2);
    assert.equal(await chips.nth(0).textContent(), 'reportreport.pdfOpen ›');
    assert.equal(await chips.nth(1).textContent(), 'report.pdfOpen ›');
    const detail = await page.evaluate(
      () =>
        new Promise((resolve) => {
          window.addEventListener('vyx-open-artifact', (e) => resolve(e.detail), { once: true });
          document.querySelector('.md button.artifact-chip').click();
        }),
    );
    assert.deepEqual(detail, { path: 'out/report.pdf' });
    await context.close();
  });
});
