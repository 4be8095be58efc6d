// Self-update from the real window: a release found, downloaded, verified and installed from the
// stand-in update host, and the installed program started in place of the running one; the
// version it replaced kept until a version starts there, and an application unpacked among other
// programs left alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { agentServerPids, eventually } from './lib/desktop.mjs';
import { startApp } from './lib/webdriver.mjs';
import { CA_PATH, startDevUpdateServer } from '../../tools/dev-update-server/src/server.mjs';
import { RELEASE_LIST } from '../../tools/dev-update-server/src/archives.mjs';

const built = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const PROGRAMS = ['tenvora', 'tenvora-keep-awake'];

// Installing replaces the folder that holds the running program, so each test runs a copy, as
// the release would be unpacked by hand: the programs and the list naming them.
function installCopy(folder) {
  fs.mkdirSync(folder, { recursive: true });
  for (const name of PROGRAMS) {
    fs.copyFileSync(path.join(path.dirname(built), name), path.join(folder, name));
    fs.chmodSync(path.join(folder, name), 0o755);
  }
  fs.writeFileSync(path.join(folder, RELEASE_LIST), PROGRAMS.map((n) => `${n}\n`).join(''));
  return path.join(folder, 'tenvora');
}

async function startCopy(binary, root, server) {
  const app = await startApp({
    binary,
    env: {
      FENNIMOR_STATE_DIR: path.join(root, 'state'),
      FENNIMOR_SERVER_BIN: devServer,
      TENVORA_TEST_UPDATE_ORIGIN: server.origin,
      TENVORA_TEST_UPDATE_PUBKEY: server.pubkey,
      SSL_CERT_FILE: CA_PATH,
    },
  });
  await app.waitForPage();
  return app;
}

// name -> content of every file below a folder, links and folders included by name.
function snapshot(folder) {
  const out = {};
  for (const entry of fs.readdirSync(folder, { recursive: true })) {
    const at = path.join(folder, entry);
    const stat = fs.lstatSync(at);
    out[entry] = stat.isFile() ? fs.readFileSync(at).toString('base64') : stat.isSymbolicLink() ? `-> ${fs.readlinkSync(at)}` : 'folder';
  }
  return out;
}

test('an update is found, downloaded, installed over the application folder and started', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-update-'));
  const installed = path.join(root, 'Tenvora');
  const binary = installCopy(installed);
  const before = snapshot(installed);

  const server = await startDevUpdateServer({ version: '0.2.0', notes: 'Bug fixes.', program: 'tenvora' });
  let app;
  try {
    app = await startCopy(binary, root, server);
    const http = await app.exec('return window.__FENNIMOR_HTTP__');
    const port = /:(\d+)$/.exec(http)[1];
    await eventually(() => agentServerPids(port).length === 1, 'the agent server');

    assert.deepEqual(await app.invoke('check_for_update', {}), {
      ok: true, value: { version: '0.2.0', notes: 'Bug fixes.' },
    });
    assert.deepEqual(await app.invoke('download_update', {}), { ok: true, value: null });

    // Installing never answers: the application restarts into the installed program, which
    // here is the release's script printing its version. The call leaves from a timer, after
    // this script's answer: a quick install could otherwise end the window before WebDriver has
    // the answer, and the script would fail with the window gone.
    await app.exec("setTimeout(() => hostBridge.core.invoke('install_update', {}), 100); return true;");
    await eventually(() => /^0\.2\.0$/m.test(app.output()), 'the installed program started', 30000);
    assert.equal(fs.readFileSync(path.join(installed, 'VERSION'), 'utf8'), '0.2.0\n');
    assert.equal(fs.readlinkSync(path.join(installed, 'bin', 'version')), '../VERSION');
    // The version it replaced waits whole beside it, for a start of the new one to remove (the
    // script never does); the agent server went down with the old application.
    const names = fs.readdirSync(root).sort();
    assert.equal(names.length, 3, names.join(' '));
    assert.match(names[0], /^\.Tenvora\.previous-[0-9a-f]{16}$/);
    assert.deepEqual(names.slice(1), ['Tenvora', 'state']);
    assert.deepEqual(snapshot(path.join(root, names[0])), before);
    await eventually(() => agentServerPids(port).length === 0, 'the agent server killed at restart');
  } finally {
    await app?.quit();
    await server.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// What an install leaves beside the folder, the previous version and a release a crash kept from
// its swap, goes once a version has started there; nothing else does.
test('a start removes the previous version and a crashed install, and nothing else', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-update-'));
  const binary = installCopy(path.join(root, 'Tenvora'));
  const leftovers = ['.Tenvora.previous-0123456789abcdef', '.Tenvora.update-fedcba9876543210'];
  fs.mkdirSync(path.join(root, leftovers[0]));
  fs.writeFileSync(path.join(root, leftovers[0], 'tenvora'), '#!/bin/sh\necho 0.1.0\n');
  // Cut off halfway through unpacking.
  fs.mkdirSync(path.join(root, leftovers[1], 'bin'), { recursive: true });
  fs.writeFileSync(path.join(root, leftovers[1], 'tenvora'), '#!/bin/sh\necho 0.');
  const neighbours = ['.Other.update-0123456789abcdef', '.Tenvora.update-notes', 'Tenvora.previous-0123456789abcdef'];
  for (const name of neighbours) fs.writeFileSync(path.join(root, name), 'theirs\n');

  const server = await startDevUpdateServer({ version: '0.2.0', program: 'tenvora' });
  let app;
  try {
    app = await startCopy(binary, root, server);
    await eventually(() => leftovers.every((n) => !fs.existsSync(path.join(root, n))), 'the leftovers removed', 30000);
    assert.deepEqual(fs.readdirSync(root).sort(), [...neighbours, 'Tenvora', 'state'].sort());
    for (const name of neighbours) assert.equal(fs.readFileSync(path.join(root, name), 'utf8'), 'theirs\n');
  } finally {
    await app?.quit();
    await server.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// The release unpacked into a folder of programs: the update is refused with the text the page
// gets, and every program there, and the application, stays as it was.
test('an application unpacked among other programs is not updated', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-update-'));
  const bin = path.join(root, 'bin');
  const binary = installCopy(bin);
  fs.writeFileSync(path.join(bin, 'other-program'), '#!/bin/sh\necho other\n', { mode: 0o755 });
  const before = snapshot(bin);

  const server = await startDevUpdateServer({ version: '0.2.0', program: 'tenvora' });
  let app;
  try {
    app = await startCopy(binary, root, server);
    assert.deepEqual(await app.invoke('install_update', {}), {
      ok: false, text: 'Install Tenvora in a folder of its own to receive updates.',
    });
    assert.deepEqual(snapshot(bin), before);
    assert.deepEqual(fs.readdirSync(root).sort(), ['bin', 'state']);
  } finally {
    await app?.quit();
    await server.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
