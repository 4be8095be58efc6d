// A small W3C WebDriver client for WebKitWebDriver driving the desktop application.
import { spawn } from 'node:child_process';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { hasEnded, sessionPids } from './processes.mjs';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, path, body, signal = undefined) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const json = await response.json();
  if (json.value && json.value.error) {
    throw new Error(`${method} ${path}: ${json.value.error} ${json.value.message}`);
  }
  return json.value;
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The commands of one WebDriver session.
function sessionClient(base, id) {
  const app = {
    exec: (script, args = []) =>
      request(base, 'POST', `/session/${id}/execute/sync`, { script, args }),
    execAsync: (script, args = []) =>
      request(base, 'POST', `/session/${id}/execute/async`, { script, args }),
    // Calls a command through the page bridge: {ok, value} or {ok: false, text}.
    invoke: async (command, args) => {
      const answer = await app.answer(command, args);
      return answer.ok ? answer : { ok: false, text: answer.failure.message };
    },
    // The same call with a failure as the bridge rejects: {ok: false, failure: {kind, message}}
    // (not "error", which would read as the driver's own).
    answer: (command, args) =>
      app.execAsync(
        `const done = arguments[arguments.length - 1];
         hostBridge.core.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value: value === undefined ? null : value }),
           (error) => done({ ok: false, failure: typeof error === 'string'
             ? { kind: null, message: error } : { kind: error?.kind ?? null, message: error?.message } }));`,
        [command, args],
      ),
    navigate: (url) => request(base, 'POST', `/session/${id}/url`, { url }),
    // Scripts run in the document of the frame at this index of the page, or of the page (null).
    switchToFrame: (index) => request(base, 'POST', `/session/${id}/frame`, { id: index }),
    // A click through WebDriver's pointer, as a user's: it counts as a gesture.
    async click(selector) {
      await app.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`, selector);
      const element = await request(base, 'POST', `/session/${id}/element`, { using: 'css selector', value: selector });
      await request(base, 'POST', `/session/${id}/element/${element[ELEMENT]}/click`, {});
    },
    // The window's picture as PNG bytes.
    screenshot: async () => Buffer.from(await request(base, 'GET', `/session/${id}/screenshot`), 'base64'),
    // Types into the element the way a user does, through WebDriver's keyboard, once the element
    // is there: a view can be drawn after the state the test waited for.
    async type(selector, text) {
      await app.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`, selector);
      const element = await request(base, 'POST', `/session/${id}/element`, { using: 'css selector', value: selector });
      await request(base, 'POST', `/session/${id}/element/${element[ELEMENT]}/value`, { text });
    },
    // Polls until the script gives a truthy value; a failing script (a page reloading) counts as
    // not yet.
    async waitFor(script, what = script, timeout = 30000) {
      const end = Date.now() + timeout;
      for (;;) {
        const value = await app.exec(script).catch(() => null);
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await sleep(100);
      }
    },
    // A page booting on a busy machine is slow, not failed: it has the time a start has.
    waitForFirstScreen: (what = 'the session view') => app.waitFor(FIRST_SCREEN, what, START_LIMIT_MS),
    waitForPage: () => app.waitFor('return document.readyState === "complete"', 'the page', START_LIMIT_MS),
  };
  return app;
}

// Starts WebKitWebDriver and a session whose browser is the application, started with
// --automation in the given environment. The stderr of the application is collected. A launcher
// (a script taking the binary and its arguments) starts the application when given. A start that
// has no session after startLimitMs (a slow start on a busy machine is not a failure) throws,
// with what the driver and the application printed as the error's `output`.
export const START_LIMIT_MS = 180_000;
// How long a session's end may take before its application is ended by force.
const QUIT_LIMIT_MS = 60_000;
// The first screen: the session view, the splash gone.
export const FIRST_SCREEN = 'return !!document.querySelector("[data-testid=session-view]") && !document.querySelector("[data-testid=splash]")';
export async function startApp({ binary, env, args = [], launcher = null, startLimitMs = START_LIMIT_MS }) {
  const port = await freePort();
  const end = Date.now() + startLimitMs;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  driver.stdout.on('data', (d) => (output += d));
  driver.stderr.on('data', (d) => (output += d));
  const base = `http://127.0.0.1:${port}`;
  let session;
  try {
    // The driver listens once it has started, which on a busy machine takes a while.
    for (;;) {
      try {
        await fetch(base + '/status', { signal: AbortSignal.timeout(Math.max(1, end - Date.now())) });
        break;
      } catch (error) {
        if (Date.now() > end) throw error;
        await sleep(50);
      }
    }
    session = await request(
      base,
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': launcher
              ? { binary: launcher, args: [binary, '--automation', ...args] }
              : { binary, args: ['--automation', ...args] },
          },
        },
      },
      AbortSignal.timeout(Math.max(1, end - Date.now())),
    );
  } catch (error) {
    driver.kill('SIGTERM');
    const failure = new Error(`no WebDriver session with the application (limit ${startLimitMs / 1000} s): ${error.message}`);
    failure.output = output;
    throw failure;
  }
  const app = {
    ...sessionClient(base, session.sessionId),
    output: () => output,
    async quit() {
      try {
        await request(base, 'DELETE', `/session/${session.sessionId}`, undefined, AbortSignal.timeout(QUIT_LIMIT_MS));
      } catch {
        // The application may already be gone, or too stuck to close its window: it is ended below.
      }
      driver.kill('SIGTERM');
      // The next test's launch would be handed to a lingering instance: wait for it to end.
      const lingering = () => sessionPids(`^${binary} --automation`);
      for (let i = 0; i < 100 && lingering().length > 0; i++) await sleep(100);
      for (const pid of lingering()) {
        try {
          process.kill(Number(pid), 'SIGKILL');
        } catch {
          // Ended on its own meanwhile.
        }
      }
    },
  };
  return app;
}

// Starts the application itself, with WebKit's inspector server on a loopback port, and
// WebKitWebDriver attached to that server: sessions then come and go while the application runs,
// so a test takes a new one (`reattach`) after the end of the web process deleted its session.
// The application's standard streams are collected; `quit` ends the application by SIGTERM.
export async function startAttachedApp({ binary, env, startLimitMs = START_LIMIT_MS }) {
  const inspector = await freePort();
  const port = await freePort();
  let output = '';
  const collect = (child) => {
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    return child;
  };
  const child = collect(
    spawn(binary, ['--automation'], {
      env: { ...process.env, ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
      stdio: ['ignore', 'pipe', 'pipe'],
    }),
  );
  const driver = collect(spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`, '--replace-on-new-session'], { stdio: ['ignore', 'pipe', 'pipe'] }));
  const base = `http://127.0.0.1:${port}`;
  const ended = () => hasEnded(child);
  let current = null;
  // A session, once the application's inspector server takes one.
  const attach = async () => {
    const end = Date.now() + startLimitMs;
    if (current) await request(base, 'DELETE', `/session/${current.id}`, undefined, AbortSignal.timeout(QUIT_LIMIT_MS)).catch(() => undefined);
    for (;;) {
      try {
        const session = await request(base, 'POST', '/session', { capabilities: {} }, AbortSignal.timeout(Math.max(1, end - Date.now())));
        current = { id: session.sessionId, client: sessionClient(base, session.sessionId) };
        return;
      } catch (error) {
        if (Date.now() > end || ended()) {
          const failure = new Error(`no WebDriver session with the application (limit ${startLimitMs / 1000} s): ${error.message}`);
          failure.output = output;
          throw failure;
        }
        await sleep(200);
      }
    }
  };
  try {
    await attach();
  } catch (error) {
    driver.kill('SIGTERM');
    child.kill('SIGKILL');
    throw error;
  }
  const app = {};
  for (const name of Object.keys(current.client)) app[name] = (...args) => current.client[name](...args);
  return Object.assign(app, {
    pid: child.pid,
    output: () => output,
    ended,
    reattach: attach,
    async quit() {
      await request(base, 'DELETE', `/session/${current.id}`, undefined, AbortSignal.timeout(QUIT_LIMIT_MS)).catch(() => undefined);
      driver.kill('SIGTERM');
      if (!ended()) child.kill('SIGTERM');
      for (let i = 0; i < 100 && !ended(); i++) await sleep(100);
      if (!ended()) child.kill('SIGKILL');
    },
  });
}
