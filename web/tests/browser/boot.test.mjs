import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import {
  control,
  launchBrowser,
  newContext,
  openPage,
  pauseClock,
  runClockUntil,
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

const healthChecks = async () =>
  (await control(server, 'GET', 'requests')).requests.filter((r) => r.kind === 'http' && r.path === '/v1/health');
// The fake clock also follows the wall clock unless paused; paused, the page's time moves only
// when the test moves it, however busy the machine is.
async function openPaused() {
  const opened = await openPage(browser, server, { clock: true });
  await pauseClock(opened.page);
  return opened;
}
const firstScreenShown = () => document.querySelector('[data-testid="first-screen"]') !== null;
const splashShown = () => document.querySelector('[data-testid="splash"]') !== null;

describe('boot', () => {
  it('retries the health check and shows the first screen once the server answers', async () => {
    await control(server, 'POST', 'faults', { health_fail: 3 });
    const { page, context, errors } = await openPaused();
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="splash"]');
    assert.equal(await page.textContent('.splash-text'), 'Starting Tenvora…');
    const steps = await runClockUntil(page, firstScreenShown);
    assert.ok(steps >= 3, `first screen after ${steps} steps`);
    assert.equal((await healthChecks()).length, 4);
    // The stored sessions are listed and the most recent one is reopened with its history.
    await page.waitForSelector('[data-session-id="s-welcome"]');
    assert.equal(await page.locator('[data-session-id^="__"]').count(), 0);
    assert.ok((await page.locator('.conversation .bubble').count()) > 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('gives up after 41 health checks and shows the app without an error screen', async () => {
    await control(server, 'POST', 'faults', { health_fail: 1000 });
    const { page, context } = await openPaused();
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="splash"]');
    await waitFor(async () => {
      if ((await healthChecks()).length >= 40) return true;
      await page.clock.runFor(500);
      await page.waitForTimeout(10);
      return false;
    }, '40 health checks');
    assert.equal((await healthChecks()).length, 40);
    assert.equal(await page.evaluate(splashShown), true, 'still booting after 40 failed checks');
    await runClockUntil(page, firstScreenShown);
    assert.equal((await healthChecks()).length, 41);
    await page.clock.runFor(10_000);
    await page.waitForTimeout(50);
    assert.equal((await healthChecks()).length, 41, 'no checks after giving up');
    await context.close();
  });

  it('fetches only what the splash shows while the server is not answering, and the rest after the first screen', async () => {
    await control(server, 'POST', 'faults', { health_fail: 4 });
    const { page, context, errors } = await openPage(browser, server);
    const scripts = [];
    page.on('request', (request) => {
      if (request.url().endsWith('.js')) scripts.push(new URL(request.url()).pathname);
    });
    const later = (list) => list.filter((s) => /\/assets\/(locale-main-|MarkdownRenderer-)/.test(s));
    await page.goto(`${site.url}/index.html`);
    await waitFor(async () => (await healthChecks()).length >= 2, 'a second health check');
    assert.equal(await page.evaluate(splashShown), true);
    assert.deepEqual(later(scripts), [], 'nothing but the splash and the boot while the server is down');

    // The restored conversation is drawn as markdown from its first frame.
    await page.waitForSelector('[data-testid="first-screen"] .bubble');
    assert.ok((await page.locator('.conversation .md strong').count()) > 0);
    assert.equal(await page.locator('.conversation .md-plain').count(), 0);
    // The main catalog's other nine locales arrive once the first screen is up, and pass the check.
    await waitFor(
      () => later(scripts).filter((s) => s.includes('locale-main-')).length >= 9,
      'the other locales after the first screen',
    );
    await page.waitForTimeout(200);
    assert.equal(await page.locator('[data-testid="first-screen"]').count(), 1);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('cancels file drops outside a drop zone so the window never navigates', async () => {
    const { page, context } = await openPage(browser, server);
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="first-screen"]');
    const prevented = await page.evaluate(() => {
      const drop = new Event('drop', { cancelable: true, bubbles: true });
      const over = new Event('dragover', { cancelable: true, bubbles: true });
      document.body.dispatchEvent(drop);
      document.body.dispatchEvent(over);
      return [drop.defaultPrevented, over.defaultPrevented];
    });
    assert.deepEqual(prevented, [true, true]);
    await context.close();
  });

  it('simulates the overlay title bar in a plain browser without calling the shell', async () => {
    await control(server, 'POST', 'faults', { health_fail: 1 });
    const { page, context } = await openPaused();
    await page.goto(`${site.url}/index.html?overlay`);
    await page.waitForSelector('.titlebar-drag');
    const strip = await page.locator('.titlebar-drag').boundingBox();
    assert.equal(strip.height, 48);
    assert.equal(await page.locator('.window-dots span').count(), 3);
    await runClockUntil(page, firstScreenShown);
    assert.ok(await page.locator('.app.shell-overlay').count());
    assert.equal(await page.evaluate(() => 'hostBridge' in window), false);
    await context.close();
  });

  for (const [stored, scheme, expected] of [
    ['dark', 'light', 'dark'],
    ['light', 'dark', 'light'],
    [null, 'dark', 'dark'],
    [null, 'light', 'light'],
    ['sepia', 'dark', 'dark'],
  ]) {
    it(`paints ${expected} first with the stored theme ${stored} and a ${scheme} system`, async () => {
      const context = await newContext(browser, { colorScheme: scheme });
      const page = await context.newPage();
      if (stored) await page.addInitScript((value) => localStorage.setItem('quillom-theme', value), stored);
      // Only the inline script runs: the theme is set before any module loads.
      await page.route('**/assets/*.js', (route) => route.abort());
      await page.goto(`${site.url}/index.html`);
      assert.equal(await page.getAttribute('html', 'data-theme'), expected);
      await context.close();
    });
  }

  it('marks the platform and theme on the root element', async () => {
    const { page, context } = await openPage(browser, server, { platform: 'linux' });
    await page.addInitScript(() => localStorage.setItem('quillom-theme', 'dark'));
    await page.goto(`${site.url}/index.html`);
    await page.waitForSelector('[data-testid="first-screen"]');
    assert.equal(await page.getAttribute('html', 'data-platform'), 'linux');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    await context.close();
  });
});

describe('the browser profile the tests of a file share', () => {
  it('starts each test without the pages, storage or cookies the last one left', async () => {
    const first = await openPage(browser, server);
    await first.page.goto(`${site.url}/index.html`);
    await first.page.evaluate(async () => {
      localStorage.setItem('left', '1');
      document.cookie = 'left=1; max-age=600';
      await new Promise((resolve, reject) => {
        const opening = indexedDB.open('left');
        opening.onsuccess = () => resolve(opening.result.close());
        opening.onerror = () => reject(opening.error);
      });
    });
    // Not closed, as after a failed test.
    const second = await openPage(browser, server);
    assert.equal(first.page.isClosed(), true);
    await second.page.goto(`${site.url}/index.html`);
    const left = await second.page.evaluate(async () => ({
      storage: localStorage.getItem('left'),
      cookie: document.cookie,
      database: (await indexedDB.databases()).some((database) => database.name === 'left'),
    }));
    assert.deepEqual(left, { storage: null, cookie: '', database: false });
    await second.context.close();
    assert.equal(second.page.isClosed(), true);
  });
});
