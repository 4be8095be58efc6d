// The TENVORA_TEST_* switches from the real window. A test build follows each switch to its
// stand-in; a release build (run with TENVORA_EXPECT_SWITCHES=ignored by scripts/test.sh) starts
// with every switch set and follows none of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { eventually } from './lib/desktop.mjs';
import { webProcessPids } from './lib/processes.mjs';
import { documentAfterEnd, endWebProcess } from './lib/web_process.mjs';
import { startAttachedApp } from './lib/webdriver.mjs';
import { startDevModelHost } from '../../tools/dev-model-host/src/server.mjs';
import { CA_PATH, startDevUpdateServer } from '../../tools/dev-update-server/src/server.mjs';

const binary = process.env.TENVORA_BIN;
const honoured = (process.env.TENVORA_EXPECT_SWITCHES ?? 'honoured') === 'honoured';
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const repo = path.resolve('../..');

// A loopback listener that counts the connections made to it and closes each at once.
async function startTrap() {
  const trap = { connections: 0 };
  const server = net.createServer((socket) => {
    trap.connections++;
    socket.destroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  trap.origin = `https://localhost:${server.address().port}`;
  trap.close = () => new Promise((resolve) => server.close(resolve));
  return trap;
}

// A control reply of a stand-in on the test CA.
function httpsJson(url) {
  return new Promise((resolve, reject) => {
    https
      .get(url, { ca: fs.readFileSync(CA_PATH) }, (res) => {
        let body = '';
        res.on('data', (chunk) => (body += chunk));
        res.on('end', () => resolve(JSON.parse(body)));
      })
      .on('error', reject);
  });
}

// The name of a process's parent, as /proc keeps it (15 letters at most).
function parentName(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const parent = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
  return fs.readFileSync(`/proc/${parent}/comm`, 'utf8').trim();
}

const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);

// One row per switch: its value for this run, and what the running application shows of it.
const SWITCHES = [
  {
    name: 'TENVORA_TEST_RELAY_ORIGIN',
    value: (ctx) => ctx.relayTrap.origin,
    async check(ctx, app) {
      const state = await app.invoke('remote_get_state', {});
      assert.equal(state.ok, true, state.text);
      const pairing = await app.invoke('remote_start_pairing', {});
      assert.equal(pairing.ok, false, 'nothing answers as a relay here');
      const trapUrl = `${ctx.relayTrap.origin.replace('https://', 'wss://')}/v1/connect`;
      if (honoured) {
        assert.equal(state.value.relay_url, trapUrl);
        assert.ok(ctx.relayTrap.connections > 0, 'pairing went to the stand-in');
      } else {
        assert.notEqual(state.value.relay_url, trapUrl);
        assert.match(state.value.relay_url, /^wss:\/\/[^/]+\/v1\/connect$/);
        assert.doesNotMatch(state.value.relay_url, /localhost|127\.0\.0\.1/);
        assert.equal(ctx.relayTrap.connections, 0, 'pairing stayed away from the stand-in');
      }
    },
  },
  {
    // A release build must not take a key from the environment: there, a key that is no key
    // would be the first thing the update check refuses.
    name: 'TENVORA_TEST_UPDATE_PUBKEY',
    value: (ctx) => (honoured ? ctx.updates.pubkey : 'bm90IGEga2V5'),
    async check(ctx, app) {
      const checked = await app.invoke('check_for_update', {});
      if (honoured) {
        assert.deepEqual(checked, { ok: true, value: { version: '0.2.0', notes: 'Bug fixes.' } });
        // Only the stand-in's key verifies the stand-in's signature.
        assert.deepEqual(await app.invoke('download_update', {}), { ok: true, value: null });
      } else {
        assert.equal(checked.ok, false);
        assert.doesNotMatch(checked.text, /public key/);
      }
    },
  },
  {
    name: 'TENVORA_TEST_UPDATE_ORIGIN',
    value: (ctx) => ctx.updates.origin,
    async check(ctx) {
      const seen = await httpsJson(`${ctx.updates.origin}/__control/requests`);
      if (honoured) assert.ok(seen.manifest > 0 && seen.archive > 0, JSON.stringify(seen));
      else assert.deepEqual(seen, { manifest: 0, archive: 0 });
    },
  },
  {
    // The speech model's source changes only when its address, digest and size are all given.
    name: 'TENVORA_TEST_SPEECH_MODEL_BYTES',
    value: (ctx) => String(ctx.models.size),
    async check(ctx, app) {
      const status = await app.invoke('get_dictation_status', {});
      assert.equal(status.ok, true, status.text);
      if (honoured) assert.equal(status.value.model_bytes, ctx.models.size);
      else assert.notEqual(status.value.model_bytes, ctx.models.size);
    },
  },
  {
    name: 'TENVORA_TEST_SPEECH_MODEL_URL',
    value: (ctx) => ctx.models.url,
    async check(ctx, app) {
      await app.invoke('download_dictation_model', {});
      const { requests } = await httpsJson(`${ctx.models.origin}/__control/requests`);
      if (honoured) assert.ok(requests > 0, 'the model came from the stand-in');
      else assert.equal(requests, 0, 'the stand-in was not asked');
    },
  },
  {
    // Only the stand-in's digest matches the file it served.
    name: 'TENVORA_TEST_SPEECH_MODEL_SHA256',
    value: (ctx) => ctx.models.sha256,
    async check(ctx, app) {
      const status = await app.invoke('get_dictation_status', {});
      assert.equal(status.value.model_installed, honoured);
    },
  },
  {
    // A task command told to fail answers with its failure; any other answer shows it was not.
    name: 'TENVORA_TEST_FAILING_COMMAND',
    value: () => 'remote_cancel_pairing',
    async check(ctx, app) {
      const answer = await app.invoke('remote_cancel_pairing', {});
      if (honoured) assert.match(answer.text ?? '', /^remote_cancel_pairing failed: /);
      else assert.doesNotMatch(answer.text ?? '', /^remote_cancel_pairing failed: /);
    },
  },
  {
    name: 'TENVORA_TEST_KEEP_AWAKE_BIN',
    value: (ctx) => ctx.keepAwakeRecorder,
    async check(ctx, app) {
      assert.deepEqual(await app.invoke('set_keep_awake', { enabled: true }), { ok: true, value: true });
      if (honoured) {
        await eventually(() => lines(ctx.keepAwakeLog).length === 1, 'the stand-in helper started');
      } else {
        // The helper beside the program ran instead (and, refused an inhibitor here, ended).
        await app.invoke('set_keep_awake', { enabled: false });
        assert.deepEqual(lines(ctx.keepAwakeLog), []);
      }
    },
  },
  {
    // A bubblewrap that cannot make its namespaces, as where unprivileged user namespaces are off:
    // the window runs, its web process outside the sandbox, and says so once.
    name: 'TENVORA_TEST_SANDBOX_BWRAP',
    value: (ctx) => ctx.refusingBwrap,
    async check(ctx, app) {
      const line =
        "[tenvora] the window's web process runs without WebKit's sandbox: bubblewrap cannot make its namespaces here (unprivileged user namespaces may be off)";
      assert.equal(app.output().split('\n').filter((l) => l === line).length, honoured ? 1 : 0, app.output());
      assert.deepEqual(await app.invoke('get_app_version', {}), { ok: true, value: '0.1.15' });
      const parents = webProcessPids(app.pid).map((pid) => parentName(pid));
      assert.ok(parents.length > 0, 'a web process');
      for (const parent of parents) assert.equal(parent, honoured ? path.basename(binary).slice(0, 15) : 'bwrap');
    },
  },
  {
    // A wait of a millisecond for the agent server's listener: the shell gives its start up
    // before the server can bind, where the real 20 s wait sees it confirmed.
    name: 'TENVORA_TEST_LISTENER_LIMIT_MS',
    value: () => '1',
    async check(ctx, app) {
      const check = () => app.exec('return window.__TENVORA_AGENT_SERVER__');
      await eventually(async () => (await check()) !== 'confirming', 'the listener check settled', 60_000);
      assert.equal(await check(), honoured ? 'failed' : 'confirmed', app.output());
      const line = /failed to start server sidecar: the agent server did not listen on port \d+ within/;
      if (honoured) assert.match(app.output(), line);
      else assert.doesNotMatch(app.output(), line);
    },
  },
  {
    // A period of nothing: every end of the web process is followed by the page again, where the
    // real minute shows the error page at the fourth end (whose Reload then brings it back).
    name: 'TENVORA_TEST_PAGE_RESTART_PERIOD_MS',
    value: () => '0',
    async check(ctx, app) {
      let shown;
      for (let end = 1; end <= 4; end++) {
        await endWebProcess(app);
        shown = await documentAfterEnd(app);
      }
      if (honoured) {
        assert.equal(shown, 'tenvora://localhost/index.html');
      } else {
        assert.equal(shown, 'tenvora://localhost/page-ended.html');
        await app.exec('window.__beforeEnd = true; return true;');
        await app.click('[data-action=reload]');
        assert.equal(await documentAfterEnd(app), 'tenvora://localhost/index.html');
      }
    },
  },
  {
    // Last: where it is followed, the application ends here, leaving its crash report.
    name: 'TENVORA_TEST_CRASHING_COMMAND',
    value: () => 'remote_refresh_pairing',
    async check(ctx, app) {
      const logs = path.join(ctx.stateDir, 'logs');
      const reports = () => (fs.existsSync(logs) ? fs.readdirSync(logs).filter((n) => n.startsWith('crash-')) : []);
      if (honoured) {
        app.invoke('remote_refresh_pairing', {}).catch(() => {});
        await eventually(() => reports().length === 1, 'the crash report');
      } else {
        const answer = await app.invoke('remote_refresh_pairing', {});
        assert.equal(answer.ok, false, 'no pairing is under way');
        assert.doesNotMatch(answer.text, /failed: /);
        assert.equal((await app.invoke('get_app_version', {})).ok, true, 'the application lives on');
        assert.deepEqual(reports(), []);
      }
    },
  },
];

// The switches the application's sources read; a row of a switch they do not read is left out.
const READ = execFileSync('python3', [path.join(repo, 'scripts/checks/test_switches.py'), '--names'])
  .toString()
  .split('\n')
  .filter(Boolean);
const ROWS = SWITCHES.filter((row) => READ.includes(row.name));

test('every switch the sources read has a row here', () => {
  const rows = SWITCHES.map((s) => s.name);
  assert.ok(READ.length >= 4, READ.join(', '));
  for (const name of READ) {
    assert.ok(rows.includes(name), `${name} is read by the application but not checked here: add a row`);
  }
});

// With no agent server beside it, a test build falls back to this checkout's development one; a
// release build names no folder of the machine it was built on.
test(`the development agent server's path is ${honoured ? '' : 'not '}in the program`, () => {
  assert.equal(fs.readFileSync(binary).includes(Buffer.from(devServer)), honoured);
});

test(`the application starts with every switch set and ${honoured ? 'follows each' : 'follows none'}`, async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-switches-'));
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin);
  const keepAwakeLog = path.join(root, 'keep-awake.log');
  const keepAwakeRecorder = path.join(bin, 'keep-awake');
  fs.writeFileSync(keepAwakeRecorder, `#!/bin/sh\necho "$$ $*" >> '${keepAwakeLog}'\nexec sleep 600\n`, { mode: 0o755 });
  const refusingBwrap = path.join(bin, 'bwrap');
  fs.writeFileSync(refusingBwrap, "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n", { mode: 0o755 });
  const relayTrap = await startTrap();
  const updates = await startDevUpdateServer({ version: '0.2.0', notes: 'Bug fixes.', program: 'tenvora' });
  const models = await startDevModelHost({ size: 123_457 });
  const stateDir = path.join(root, 'state');
  const ctx = { relayTrap, updates, models, keepAwakeLog, keepAwakeRecorder, refusingBwrap, stateDir };
  const env = {
    FENNIMOR_STATE_DIR: stateDir,
    FENNIMOR_SERVER_BIN: devServer,
    SSL_CERT_FILE: CA_PATH,
  };
  for (const row of ROWS) env[row.name] = row.value(ctx);

  // Attached, so the session can be taken again after the web process ended.
  const app = await startAttachedApp({ binary, env });
  try {
    await app.waitForPage();
    for (const row of ROWS) await row.check(ctx, app);
  } finally {
    await app.quit();
    await relayTrap.close();
    await updates.close();
    await models.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
