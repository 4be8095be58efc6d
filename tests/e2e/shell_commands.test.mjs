// Keep-awake, launch at login and external links, called by the page of the real window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { appPids, eventually } from './lib/desktop.mjs';
import { startApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');

// A stand-in program that notes its pid and arguments, one line a start, and then either
// stays alive or ends.
function recorder(dir, name, log, { stays }) {
  const file = path.join(dir, name);
  const rest = stays ? 'exec sleep 600\n' : '';
  fs.writeFileSync(file, `#!/bin/sh\necho "$$ $*" >> '${log}'\n${rest}`, { mode: 0o755 });
  return file;
}

// Whether the process ignores SIGPIPE (signal 13), from the SigIgn mask of its status.
function ignoresSigpipe(pid) {
  const mask = /^SigIgn:\s*([0-9a-f]+)$/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1];
  return ((BigInt(`0x${mask}`) >> 12n) & 1n) === 1n;
}

const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);

// A zombie waiting for its reaper has ended too.
function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

async function quitByTerm() {
  for (const pid of appPids(binary)) process.kill(Number(pid), 'SIGTERM');
  await eventually(() => appPids(binary).length === 0, 'the application ended');
}

test('keep-awake survives a restart, launch at login and links go to the system', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-shell-'));
  const stateDir = path.join(root, 'state');
  const config = path.join(root, 'config');
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin);
  const keepAwakeLog = path.join(root, 'keep-awake.log');
  const openerLog = path.join(root, 'opener.log');
  recorder(bin, 'xdg-open', openerLog, { stays: false });
  const env = {
    FENNIMOR_STATE_DIR: stateDir,
    FENNIMOR_SERVER_BIN: devServer,
    TENVORA_TEST_KEEP_AWAKE_BIN: recorder(bin, 'keep-awake', keepAwakeLog, { stays: true }),
    XDG_CONFIG_HOME: config,
    PATH: `${bin}:${process.env.PATH}`,
  };

  let app = await startApp({ binary, env });
  try {
    await app.waitForPage();
    assert.deepEqual(await app.invoke('get_keep_awake', {}), { ok: true, value: false });
    assert.deepEqual(await app.invoke('set_keep_awake', { enabled: true }), { ok: true, value: true });
    assert.deepEqual(await app.invoke('set_keep_awake', { enabled: true }), { ok: true, value: true });
    assert.deepEqual(await app.invoke('get_keep_awake', {}), { ok: true, value: true });
    await eventually(() => lines(keepAwakeLog).length === 1, 'one keep-awake helper');
    const [helper, shellPid] = lines(keepAwakeLog)[0].split(' ');
    assert.deepEqual(appPids(binary), [shellPid]);
    // A write to a closed pipe or socket is an error in the shell, but its children start with the
    // default action their programs expect.
    assert.equal(ignoresSigpipe(shellPid), true);
    assert.equal(ignoresSigpipe(helper), false);
    assert.equal(fs.readFileSync(path.join(stateDir, 'desktop.json'), 'utf8'), '{"keep_awake":true}');

    assert.deepEqual(await app.invoke('set_autostart', { enabled: true }), { ok: true, value: true });
    assert.deepEqual(await app.invoke('get_autostart', {}), { ok: true, value: true });
    assert.ok(fs.existsSync(path.join(config, 'autostart', 'org.kalvereth.tenvora.desktop')));
    assert.deepEqual(await app.invoke('set_autostart', { enabled: false }), { ok: true, value: false });

    assert.deepEqual(await app.invoke('open_external_url', { url: 'http://example.com/' }), {
      ok: false, text: 'only secure web and email links can be opened',
    });
    assert.deepEqual(await app.invoke('open_external_url', { url: 'two words' }), {
      ok: false, text: 'invalid external URL',
    });
    assert.deepEqual(await app.invoke('open_external_url', { url: 'HTTPS://Example.com/a b' }), { ok: true, value: null });
    await eventually(() => lines(openerLog).length === 1, 'the opener');
    // As checked and written again, never the page's own text.
    assert.match(lines(openerLog)[0], / https:\/\/example\.com\/a%20b$/);

    // Quitting kills the helper; the next start brings it back from desktop.json.
    await quitByTerm();
    await eventually(() => !running(helper), 'keep-awake helper killed at exit');
  } finally {
    await app.quit();
  }

  app = await startApp({ binary, env });
  try {
    await app.waitForPage();
    assert.deepEqual(await app.invoke('get_keep_awake', {}), { ok: true, value: true });
    await eventually(() => lines(keepAwakeLog).length === 2, 'keep-awake restored at start');
    assert.deepEqual(await app.invoke('set_keep_awake', { enabled: false }), { ok: true, value: false });
    await eventually(() => !running(lines(keepAwakeLog)[1].split(' ')[0]), 'keep-awake switched off');
    assert.equal(fs.readFileSync(path.join(stateDir, 'desktop.json'), 'utf8'), '{"keep_awake":false}');
  } finally {
    await app.quit();
  }
});
