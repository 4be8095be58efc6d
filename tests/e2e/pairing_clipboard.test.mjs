// The pairing code the user copies stays on the clipboard only while its pairing is open, is
// marked for clipboard managers as a secret, and never takes away what the user copied after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { eventually } from './lib/desktop.mjs';
import { startApp } from './lib/webdriver.mjs';
import { startDevRelay, CA_PATH } from '../../tools/dev-relay/src/relay.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const tool = path.join(path.dirname(fileURLToPath(import.meta.url)), 'lib/clipboard.py');

const clipboard = () => JSON.parse(execFileSync('/usr/bin/python3', [tool, 'read']).toString());

// Another program's copy, offered until it is ended.
async function userCopies(text) {
  const owner = spawn('/usr/bin/python3', [tool, 'own', text], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => owner.stdout.once('data', resolve));
  return owner;
}

test('a copied pairing code comes off the clipboard when its pairing ends, unless the user copied since', async () => {
  const relay = await startDevRelay({ host: '127.0.0.1', port: 0 });
  const app = await startApp({
    binary,
    env: {
      FENNIMOR_STATE_DIR: fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-clip-')),
      FENNIMOR_SERVER_BIN: devServer,
      TENVORA_TEST_RELAY_ORIGIN: relay.origin,
      SSL_CERT_FILE: CA_PATH,
    },
  });
  let owner;
  try {
    await app.waitForPage();
    const pairing = await app.invoke('remote_start_pairing', {});
    assert.equal(pairing.ok, true, pairing.text);
    assert.equal((await app.invoke('remote_copy_pairing_code', {})).ok, true);
    const copied = clipboard();
    assert.match(copied.text ?? '', /"type":"tenvora\.remote\.pairing"/);
    assert.ok(copied.text.includes(pairing.value.pairing.pairing_id), copied.text);
    assert.ok(copied.targets.includes('x-kde-passwordManagerHint'), JSON.stringify(copied.targets));

    // Cancelled: the code is gone.
    assert.equal((await app.invoke('remote_cancel_pairing', {})).ok, true);
    await eventually(() => clipboard().text === null, 'the code off the clipboard');

    // Copied again, then the user copies something of their own: that stays.
    assert.equal((await app.invoke('remote_start_pairing', {})).ok, true);
    assert.equal((await app.invoke('remote_copy_pairing_code', {})).ok, true);
    assert.match(clipboard().text ?? '', /tenvora\.remote\.pairing/);
    owner = await userCopies('my own words');
    assert.equal((await app.invoke('remote_cancel_pairing', {})).ok, true);
    // A command answered on the main thread: whatever the cancel handed it has been done.
    await app.invoke('get_app_version', {});
    assert.equal(clipboard().text, 'my own words');
  } finally {
    owner?.kill('SIGTERM');
    await app.quit();
    await relay.close();
  }
});
