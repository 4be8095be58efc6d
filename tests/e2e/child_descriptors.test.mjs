// Nothing the shell holds leaks into what it starts: a web process started after a crash holds none
// of the shell's sockets (here a pending relay request's), and the link opener gets its standard
// streams and nothing else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { eventually } from './lib/desktop.mjs';
import { webProcessPids } from './lib/processes.mjs';
import { connectionsTo, socketInodes } from './lib/sockets.mjs';
import { documentAfterEnd, endWebProcess } from './lib/web_process.mjs';
import { startAttachedApp } from './lib/webdriver.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');

// A relay that takes connections and never answers, so a request to it stays open.
async function startSilentRelay() {
  const sockets = [];
  const server = net.createServer((socket) => sockets.push(socket));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    connections: () => sockets.length,
    close: () => {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

test('the web process started after a crash and the link opener hold none of the shell’s descriptors', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-fds-'));
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin);
  const openerFds = path.join(root, 'opener-fds');
  // Lists its descriptors above 2 but the script the shell reads; the test for each is a builtin,
  // so the listing opens none of its own.
  fs.writeFileSync(
    path.join(bin, 'xdg-open'),
    `#!/bin/sh\nexec >'${openerFds}'\nself=$(readlink -f "$0")\n` +
      `for n in $(seq 3 1023); do [ -e /proc/$$/fd/$n ] || continue; t=$(readlink /proc/$$/fd/$n); [ "$t" = "$self" ] || echo "$n $t"; done\necho end\n`,
    { mode: 0o755 },
  );
  const relay = await startSilentRelay();
  const app = await startAttachedApp({
    binary,
    env: {
      FENNIMOR_STATE_DIR: path.join(root, 'state'),
      FENNIMOR_SERVER_BIN: devServer,
      TENVORA_TEST_RELAY_ORIGIN: `https://localhost:${relay.port}`,
      PATH: `${bin}:${process.env.PATH}`,
    },
  });
  try {
    await app.waitForFirstScreen();

    // A pairing request the relay never answers keeps a socket of the shell's open.
    await app.exec("hostBridge.core.invoke('remote_start_pairing', {}).catch(() => {}); return true;");
    await eventually(() => relay.connections() > 0, 'the pairing request reached the relay');
    let held;
    await eventually(() => {
      const shell = socketInodes(app.pid);
      held = connectionsTo(relay.port).find((inode) => shell.has(inode));
      return held !== undefined;
    }, "the shell's socket to the relay");

    // The opener, started while the shell holds that socket besides its window and buses.
    assert.deepEqual(await app.invoke('open_external_url', { url: 'https://example.com/' }), { ok: true, value: null });
    await eventually(() => fs.existsSync(openerFds) && fs.readFileSync(openerFds, 'utf8').endsWith('end\n'), 'the opener ran');
    assert.equal(fs.readFileSync(openerFds, 'utf8'), 'end\n', 'the opener holds only its standard streams');

    const before = new Set(webProcessPids(app.pid));
    await endWebProcess(app);
    assert.equal(await documentAfterEnd(app), 'tenvora://localhost/index.html');
    const after = webProcessPids(app.pid).filter((pid) => !before.has(pid));
    assert.ok(after.length > 0, 'a new web process');
    for (const pid of after) {
      assert.ok(!socketInodes(pid).has(held), `web process ${pid} holds the shell's relay socket`);
    }
    assert.ok(socketInodes(app.pid).has(held), 'the shell still holds it (so it could have leaked)');
  } finally {
    await app.quit();
    await relay.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
