import { control, openPage } from './harness.mjs';

/** The writes the page sent since the request log was last cleared, health checks left out. */
export const pageWrites = async (server) =>
  (await control(server, 'GET', 'requests')).requests
    .filter((r) => r.kind === 'http' && r.method !== 'GET' && !r.path.startsWith('/v1/health'))
    .map((r) => [r.method, r.path, r.body]);

export { waitFor } from './harness.mjs';

/** Opens the page and its Connectors view from the account menu. */
export async function openConnectors(browser, server, site, options) {
  const opened = await openPage(browser, server, options);
  const { page } = opened;
  await page.goto(`${site.url}/index.html`);
  if (options?.clock) await page.clock.runFor(2000);
  await page.waitForSelector('[data-testid="first-screen"]');
  await page.click('.account-row');
  await page.click('[data-testid="account-menu"] button:has-text("Connectors")');
  return opened;
}
