// A phone paired with the real application through the development relay, driving the two
// conversation scenarios under which the application was once seen to end by itself, beside the
// live jobs of a phone that browses (a task streaming, a continued conversation, conversations
// opened one after another, a prompt answered, a task cancelled):
//   slow:  "conversation.open" of a conversation whose messages the agent server answers 25 s
//          late (the desktop gives up after 10 s);
//   large: "conversation.open" of 60 assistant messages of C code dense in quotes and
//          backslashes, about 2,000 characters each.
// The application runs under exit-recorder.sh; its exit status and state folder go in `runDir`,
// and a core file, where cores are on, in the current folder. The answer says whether it ended by
// itself, how, and with which crash report.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { startApp } from './webdriver.mjs';
import { startDevRelay, CA_PATH } from '../../../tools/dev-relay/src/relay.mjs';
import { connectPhone, identity, keyId } from '../../../tools/phone/lib/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const devServer = path.resolve(here, '../../../tools/dev-agent-server/quillomast-server');
const recorder = path.resolve(here, 'exit-recorder.sh');

// About 2,000 characters of C, dense in quotes and backslashes, which JSON doubles twice over.
function cCode(message) {
  let out = '';
  while (out.length < 1950) out += `printf("%s\\\\n\\"${message}\\"\\t", path["k\\\\"]);\n`;
  return out;
}

function relayControl(relay, method, pathname, body) {
  const ca = fs.readFileSync(CA_PATH, 'utf8');
  const text = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = https.request(`${relay.origin}${pathname}`, {
      method,
      ca,
      agent: false,
      headers: text === undefined ? {} : { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) },
    }, (res) => {
      let data = '';
      res.on('data', (d) => (data += d));
      res.on('end', () => {
        try {
          resolve(JSON.parse(data));
        } catch (err) {
          reject(new Error(`${pathname}: ${data}`));
        }
      });
    });
    req.on('error', reject);
    req.end(text);
  });
}

// The clipboard of this session's display, as GTK serves it.
function readClipboard() {
  const script = 'import gi\ngi.require_version("Gtk", "3.0")\nfrom gi.repository import Gtk, Gdk\n'
    + 'print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "", end="")\n';
  return spawnSync('/usr/bin/python3', ['-c', script], { timeout: 20000 }).stdout.toString();
}

function endedStatus(exitFile) {
  return fs.existsSync(exitFile) ? Number(fs.readFileSync(exitFile, 'utf8').trim()) : null;
}

async function must(promise, what) {
  const answer = await promise;
  if (!answer.ok) throw new Error(`${what}: ${answer.text}`);
  return answer.value;
}

// Pairs a phone with the application and connects it: the phone's link and its received events.
// Pairs as a user does, on the Remote screen, which then stays open and shows every change of the
// link as it comes.
async function pairPhone(app, relay) {
  await app.waitFor('return !!document.querySelector(".sidebar-settings")', 'the sidebar', 120000);
  await app.exec('document.querySelector(".sidebar-settings").click()');
  await app.waitFor('return !!document.querySelector("[data-testid=settings] [data-tab=remote]")', 'the Remote tab');
  await app.exec('document.querySelector("[data-testid=settings] .settings-tab[data-tab=remote]").click()');
  await app.waitFor('const b = document.querySelector("[data-testid=remote-settings] .remote-devices-head button"); return b && !b.disabled', '"Add device"');
  await app.exec('document.querySelector("[data-testid=remote-settings] .remote-devices-head button").click()');
  await app.waitFor('return !!document.querySelector("[data-testid=remote-pairing]")', 'the pairing panel');
  await must(app.invoke('remote_copy_pairing_code', {}), 'copy the pairing code');
  const payloadText = readClipboard();
  const payload = JSON.parse(payloadText);
  const seed = randomBytes(32);
  await relayControl(relay, 'POST', '/__control/claim', { payload: payloadText, mobile_identity_seed: seed.toString('base64url') });
  // The screen's own refresh sees the claim and offers the approval.
  await app.waitFor('const b = document.querySelector("[data-testid=remote-pairing] button.primary"); return b && !b.disabled', 'the approval', 60000);
  await app.exec('document.querySelector("[data-testid=remote-pairing] button.primary").click()');
  await app.waitFor('return !document.querySelector("[data-testid=remote-pairing]")', 'the paired device', 60000);
  const known = await must(app.invoke('remote_get_state', {}), 'the remote state');
  const routeId = known.devices.at(-1).id;
  const state = await relayControl(relay, 'GET', '/__control/state');
  const token = state.capabilities.find((c) => c.route_id === routeId && c.role === 'mobile').token;
  const desktopIdentity = Buffer.from(payload.desktop_identity_public_key, 'base64url');
  const link = connectPhone({
    origin: relay.origin,
    ca: fs.readFileSync(CA_PATH),
    routeId,
    capability: { token },
    phone: identity(seed, randomBytes(32)),
    desktop: {
      identityText: payload.desktop_identity_public_key,
      exchangeText: payload.desktop_exchange_public_key,
      keyId: keyId(desktopIdentity),
    },
    reconnectMs: 200,
  });
  const events = [];
  link.on('event', (event) => events.push(event));
  await new Promise((resolve) => link.once('connected', resolve));
  return { link, events };
}

// Waits until `check` holds, the application ends, or the time is up; true when it held.
async function untilOr(check, ms, exitFile) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return true;
    if (endedStatus(exitFile) !== null) return false;
    await sleep(100);
  }
  return check();
}

// Runs the scenarios once: {exited, status (when it ended), failure (a step that did not
// complete), steps, output (what the application and its driver printed), crashReports}. Each
// step is also handed to `log` as it happens.
export async function runPhoneScenarios({ binary, runDir, scenarios = ['slow', 'large'], holdMs = 8000, log = () => {} }) {
  const exitFile = path.join(runDir, 'exit-status');
  const steps = [];
  const step = (what) => {
    steps.push(`${new Date().toISOString().slice(11, 23)} ${what}`);
    log(steps.at(-1));
  };
  const appEnded = () => endedStatus(exitFile);
  const until = (check, ms) => untilOr(check, ms, exitFile);
  const relay = await startDevRelay({ host: '127.0.0.1', port: 0 });
  const stateDir = fs.mkdtempSync(path.join(runDir, 'state-'));
  let app;
  let phone;
  let failure = null;
  try {
    app = await startApp({
      binary,
      launcher: recorder,
      env: {
        FENNIMOR_STATE_DIR: stateDir,
        FENNIMOR_SERVER_BIN: devServer,
        TENVORA_TEST_RELAY_ORIGIN: relay.origin,
        SSL_CERT_FILE: CA_PATH,
        EXIT_STATUS_FILE: exitFile,
        // As in the runs that saw the exits: the link's trace on standard error.
        TENVORA_REMOTE_TRACE: '1',
      },
    });
    step('started');
    await app.waitFor('return document.readyState === "complete" && !!window.hostBridge', 'the page', 120000);
    const [http, token] = await app.exec('return [window.__FENNIMOR_HTTP__, window.__FENNIMOR_API_TOKEN__]');
    const agent = (route, body) => fetch(`${http}/__control/${route}`, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'X-Quillomast-Token': token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then((r) => r.json());
    phone = await pairPhone(app, relay);
    step('paired');
    const session = 'phone-session';
    const send = (type, payload) => phone.link.send(type, payload, session);
    const seen = (type, requestId) => phone.events.some((e) => e.type === type && e.payload.request_id === requestId);
    send('device.online', {});
    send('conversation.list.request', { request_id: 'list', before_cursor: '' });

    // A conversation followed by a watcher, as a phone that browses has.
    await agent('seed', {
      sessions: [{ session_id: 'stress_small', title: 'Small', liveness: 'idle' }],
      history: { stress_small: [{ role: 'user', content: 'hello' }, { role: 'assistant', content: 'hi' }] },
    });
    send('conversation.open', { request_id: 'open-small', conversation_id: 'stress_small', before_cursor: '' });
    if (!(await until(() => seen('conversation.snapshot', 'open-small'), 60000))) throw new Error('no first snapshot');
    step('small conversation shown');
    // Live jobs beside the scenarios: a phone task streaming for a while, and a desktop
    // conversation continued from the phone and followed by its monitor.
    await agent('script', { steps: [{ say: 'starting the work' }, { delay_ms: 4000 }, { say: 'still at it' }, { delay_ms: 30000 }, { say: 'done' }] });
    send('task.create', { task_id: 'busy-task', content: 'work a while' });
    await agent('seed', {
      sessions: [{ session_id: 'stress_cont', title: 'Continued', liveness: 'idle' }],
      history: { stress_cont: [{ role: 'user', content: 'first' }, { role: 'assistant', content: 'answer' }] },
    });
    await agent('script', { session_id: 'stress_cont', steps: [{ say: 'continuing' }, { delay_ms: 30000 }, { say: 'continued' }] });
    send('conversation.continue', { conversation_id: 'stress_cont', task_id: 'cont-1', content: 'go on' });
    const streamed = (taskId) => phone.events.some((e) => e.type === 'message.delta' && e.payload.task_id === taskId);
    if (!(await until(() => streamed('busy-task'), 60000))) throw new Error('the task did not stream');
    step('task streaming');
    // A phone browsing: conversations opened one after another (each open replaces the session's
    // watcher), an older page, a conversation started from the phone with a prompt answered there,
    // a task cancelled, the list read again.
    const many = {};
    for (let i = 0; i < 4; i++) many[`stress_many_${i}`] = Array.from({ length: 70 }, (_, m) => ({ role: m % 2 ? 'assistant' : 'user', content: `message ${m} of ${i}` }));
    await agent('seed', {
      sessions: Object.keys(many).map((id) => ({ session_id: id, title: id, liveness: 'idle' })),
      history: many,
    });
    for (const id of Object.keys(many)) {
      send('conversation.open', { request_id: `open-${id}`, conversation_id: id, before_cursor: '' });
      await sleep(300);
    }
    send('conversation.open', { request_id: 'open-older', conversation_id: 'stress_many_0', before_cursor: '60' });
    send('conversation.list.request', { request_id: 'list-older', before_cursor: '2' });
    await agent('script', { steps: [{ say: 'asking first' }, { tool: 'send_message', arguments: { to: 'team' }, permission: true }, { say: 'sent' }] });
    send('conversation.create', { request_id: 'create-1', task_id: 'created-task', content: 'start something' });
    const prompt = () => phone.events.find((e) => e.type === 'approval.required' && e.payload.task_id === 'created-task');
    if (await until(() => prompt() !== undefined, 15000)) {
      send('approval.approved', { task_id: 'created-task', approval_id: prompt().payload.approval_id, scope: 'once' });
      step('prompt answered');
    }
    await agent('script', { steps: [{ say: 'long' }, { delay_ms: 30000 }, { say: 'never' }] });
    send('task.create', { task_id: 'cancelled-task', content: 'to be cancelled' });
    await until(() => streamed('cancelled-task'), 5000);
    send('task.cancel', { task_id: 'cancelled-task' });
    step('browsed');

    for (const scenario of scenarios) {
      if (scenario === 'slow') {
        await agent('seed', {
          sessions: [{ session_id: 'stress_slow', title: 'Slow', liveness: 'idle' }],
          history: { stress_slow: [{ role: 'user', content: 'slow' }] },
        });
        await agent('faults', { http: { '/v1/sessions/stress_slow/messages': { delay_ms: 25000 } } });
        send('conversation.open', { request_id: 'open-slow', conversation_id: 'stress_slow', before_cursor: '' });
        step('slow open sent');
        const answered = await until(() => seen('conversation.unavailable', 'open-slow'), 40000);
        step(answered ? 'slow open answered' : 'slow open unanswered');
        await until(() => false, holdMs);
        await agent('faults', { http: {} });
      } else if (scenario === 'large') {
        const messages = Array.from({ length: 60 }, (_, i) => ({ role: 'assistant', content: cCode(i) }));
        await agent('seed', {
          sessions: [{ session_id: 'stress_code', title: 'Code', liveness: 'idle' }],
          history: { stress_code: messages },
        });
        send('conversation.open', { request_id: 'open-code', conversation_id: 'stress_code', before_cursor: '' });
        step('large open sent');
        await until(() => false, holdMs);
        step('large open held');
      }
      if (appEnded() !== null) break;
    }
    if (appEnded() === null) {
      await must(app.invoke('remote_get_state', {}), 'the remote state after the scenarios');
      step('still answering');
    }
  } catch (err) {
    failure = err.message;
    step(`failed: ${failure}`);
  }
  // A moment for an exit under way to be recorded.
  await sleep(500);
  const status = appEnded();
  const output = app?.output() ?? '';
  const logs = path.join(stateDir, 'logs');
  const crashReports = (fs.existsSync(logs) ? fs.readdirSync(logs) : [])
    .filter((name) => /^crash-.*\.txt$/.test(name))
    .map((name) => fs.readFileSync(path.join(logs, name), 'utf8'));
  try {
    phone?.link.close();
  } catch {
    // The link may be gone with the application.
  }
  step('quitting');
  await app?.quit();
  // The relay's close waits for every socket to end; one the ended application left half-open
  // must not hold the run.
  await Promise.race([relay.close(), sleep(5000)]);
  step('ended');
  return { exited: status !== null, status, failure, steps, output, crashReports };
}
