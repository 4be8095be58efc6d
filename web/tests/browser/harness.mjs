// Shared set-up of the browser tests: the built page on a static server, the development agent
// server on a free port, and Debian's Chromium driven by playwright-core.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { createReadStream, existsSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startDevAgentServer } from '../../../tools/dev-agent-server/src/server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const DIST = path.resolve(here, '../..', process.env.BROWSER_DIST ?? '.browser-dist');
export const TOKEN = randomBytes(32).toString('hex');
// How long a wait for what is bound to happen may take: a machine busy with builds and other
// tests can stall a page, its renderer or Chromium's start for many seconds. A wait ends as soon
// as its condition holds, so only a failing test pays this in full.
export const WAIT_LIMIT_MS = 90_000;

// The conversation shown past start-up. While the window starts its page is drawn but inert, so
// a focus or a key press sent then is lost; a test that acts by keyboard waits for this.
export const SESSION_SHOWN = '[data-testid="first-screen"] [data-testid="session-view"]';

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
  // The pages of one site share a renderer process (see openPage).
  '--process-per-site',
];

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};

export function startStatic(root = DIST) {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(root, rel === '/' ? '/index.html' : rel);
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) }),
    ),
  );
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: WAIT_LIMIT_MS,
  });
}

/** A browser context whose waits and actions (Playwright's own 30 s otherwise) allow WAIT_LIMIT_MS. */
export async function newContext(browser, options) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(WAIT_LIMIT_MS);
  return context;
}

export function startAgentServer() {
  return startDevAgentServer({ host: '127.0.0.1', port: 0, token: TOKEN, streamDelayMs: 0, log: () => undefined });
}

export async function control(server, method, route, body) {
  const response = await fetch(`${server.url}/__control/${route}`, {
    method,
    headers: { 'X-Quillomast-Token': TOKEN, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`control ${route}: ${response.status} ${await response.text()}`);
  return response.json();
}

// Runs in the page before its scripts: the shell's globals and, when asked, a recording bridge.
function injectShell({ http: httpUrl, ws, token, platform, bridge }) {
  window.__FENNIMOR_HTTP__ = httpUrl;
  window.__FENNIMOR_WS__ = ws;
  window.__FENNIMOR_API_TOKEN__ = token;
  if (platform) window.__VYX_PLATFORM__ = platform;
  if (!bridge) return;
  const calls = [];
  const listeners = {};
  window.__bridgeCalls = calls;
  window.hostBridge = {
    core: {
      invoke(command, args) {
        calls.push({ command, args });
        const answer = bridge[command];
        if (answer && 'error' in answer) return Promise.reject(answer.error);
        return Promise.resolve(answer ? answer.value : null);
      },
    },
    event: {
      listen(name, handler) {
        (listeners[name] ??= []).push(handler);
        return Promise.resolve(() => {
          listeners[name] = listeners[name].filter((h) => h !== handler);
        });
      },
    },
  };
  window.__emitShellEvent = (name, payload) => (listeners[name] ?? []).forEach((h) => h({ event: name, payload }));
  window.__setBridgeAnswer = (command, answer) => {
    bridge[command] = answer;
  };
}

// Starting a renderer process for a new context costs more CPU on a virtual machine than the
// page it then draws, so the tests of a file share one context, and its pages on 127.0.0.1 one
// renderer, which an idle page keeps alive. Each test still starts as in a new profile: whatever the
// last one left (pages, cookies, storage, cache) is wiped first.
const profiles = new WeakMap();

function startKeeperSite() {
  const server = http.createServer((req, res) =>
    res.writeHead(200, { 'Content-Type': 'text/html' }).end('<title>keeper</title>'),
  );
  server.unref(); // never what keeps a test file's process alive
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}`)),
  );
}

async function openProfile(browser) {
  const context = await newContext(browser);
  const keeper = await context.newPage();
  await keeper.goto(await startKeeperSite());
  const cdp = await context.newCDPSession(keeper);
  return { context, keeper, cdp, origins: new Set() };
}

// Every page but the keeper: the last test's or the running one's.
function closeTestPages({ context, keeper }) {
  return Promise.all(
    context
      .pages()
      .filter((page) => page !== keeper)
      .map((page) => page.close()),
  );
}

async function wipe(profile) {
  const { context, cdp, origins } = profile;
  await closeTestPages(profile);
  await context.clearCookies();
  await Promise.all(
    [...origins].map((origin) => cdp.send('Storage.clearDataForOrigin', { origin, storageTypes: 'all' })),
  );
  origins.clear();
  await cdp.send('Network.clearBrowserCache');
}

async function sharedPage(browser) {
  if (!profiles.has(browser)) profiles.set(browser, openProfile(browser));
  const profile = await profiles.get(browser);
  await wipe(profile);
  const page = await profile.context.newPage();
  page.on('framenavigated', (frame) => {
    const { origin } = new URL(frame.url());
    if (origin.startsWith('http')) profile.origins.add(origin);
  });
  // The test's own view of the context: closing it closes the test's pages, not the profile.
  return { context: { close: () => closeTestPages(profile) }, page };
}

async function freshPage(browser) {
  const context = await newContext(browser);
  return { context, page: await context.newPage() };
}

/**
 * A page with the shell's globals injected, in a context that holds nothing from earlier tests.
 * bridge: null for a plain browser, or {command: {value} | {error}} for a fake shell.
 * clock: true, or the options of clock.install, for a fake clock. The clock is the whole
 * context's and cannot be taken off, so such a page gets a context of its own.
 */
export async function openPage(browser, server, { bridge = null, platform, token = TOKEN, clock = false } = {}) {
  const { context, page } = clock ? await freshPage(browser) : await sharedPage(browser);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript(injectShell, { http: server.url, ws: server.wsUrl, token, platform, bridge });
  if (clock) await page.clock.install(clock === true ? undefined : clock);
  return { context, page, errors };
}

// Polls until `check` gives a truthy value, which it returns; fails after `timeoutMs`.
export async function waitFor(check, what, timeoutMs = WAIT_LIMIT_MS) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.fail(`timed out waiting for ${what}`);
}

/**
 * Stops the page's fake clock at target(the page's time). The clock runs on until the pause is set,
 * which on a busy machine can come after the moment asked for; then the moment is taken again.
 */
export function pauseClock(page, target = (now) => now + 1000) {
  return waitFor(async () => {
    const at = target(await page.evaluate(() => Date.now()));
    try {
      await page.clock.pauseAt(at);
      return true;
    } catch (error) {
      if (/to the past/.test(error.message)) return false;
      throw error;
    }
  }, 'a pause of the page clock ahead of its time');
}

export const bridgeCalls = (page) => page.evaluate(() => window.__bridgeCalls ?? []);

/**
 * Advances the page's fake clock in steps until the predicate holds in the page, and returns the
 * number of steps. The page's answers to each step take real time, which a busy machine stretches,
 * so the limit is one of real time, not of steps.
 */
export async function runClockUntil(page, predicate, { stepMs = 500, timeoutMs = WAIT_LIMIT_MS } = {}) {
  const end = Date.now() + timeoutMs;
  for (let step = 0; Date.now() < end; step++) {
    if (await page.evaluate(predicate)) return step;
    await page.clock.runFor(stepMs);
    await page.waitForTimeout(5);
  }
  throw new Error('condition not reached on the fake clock');
}
