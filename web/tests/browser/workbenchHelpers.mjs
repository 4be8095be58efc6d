// Helpers for the tests that drive the composer, prompt slot and rail on the workbench page.
import { control, openPage, waitFor } from './harness.mjs';

export async function openWorkbench(browser, server, site, session = 's-code-1', options = {}) {
  const opened = await openPage(browser, server, options);
  await opened.page.goto(`${site.url}/tests/browser/workbench/index.html?session=${encodeURIComponent(session)}`);
  await opened.page.waitForSelector('button[aria-label="Send"]:not([disabled])');
  return opened;
}

/** Messages the page sent on session sockets since the last reset. */
export async function socketMessages(server) {
  const { requests } = await control(server, 'GET', 'requests');
  return requests.filter((r) => r.kind === 'ws' && r.method === 'MESSAGE').map((r) => r.message);
}

const poll = (read, predicate, what) => waitFor(async () => (await read()).find(predicate), what);

export const waitForMessage = (server, predicate) => poll(() => socketMessages(server), predicate, 'socket message');

export const waitForRequest = (server, predicate) =>
  poll(async () => (await control(server, 'GET', 'requests')).requests, predicate, 'request');

export async function send(page, text) {
  await page.fill('.composer-input', text);
  await page.keyboard.press('Enter');
}
