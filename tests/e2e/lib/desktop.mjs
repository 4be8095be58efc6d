// What the tests ask of the desktop around the window: X11 windows, processes, the tray host.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { sessionPids } from './processes.mjs';
import { setTimeout as sleep } from 'node:timers/promises';

const here = path.dirname(fileURLToPath(import.meta.url));
const python = '/usr/bin/python3';

// count, visible or close the top-level windows titled "Tenvora".
export function x11(command) {
  return Number(execFileSync(python, [path.join(here, 'x11.py'), command, 'Tenvora']).toString().trim());
}

export async function eventually(check, what, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) assert.fail(`timed out: ${what}`);
    await sleep(100);
  }
}

export function agentServerPids(port) {
  return sessionPids(`quillomast-server --host 127.0.0.1 --port ${port}$`);
}

// The application's processes started by the driver (it passes --automation) in this session.
export function appPids(binary) {
  return sessionPids(`^${binary} --automation`);
}

// A status-notifier host on the session bus: the menu-bar item registers with it, and its menu
// can then be read and clicked as a panel would.
export async function startTrayHost() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-tray-host-'));
  const file = path.join(folder, 'items.json');
  const host = spawn(python, [path.join(here, 'tray_host.py'), 'watch', file], { stdio: 'ignore' });
  await eventually(() => fs.existsSync(file), 'the tray host');
  const tool = (...args) => execFileSync(python, [path.join(here, 'tray_host.py'), ...args]).toString();
  const items = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  const item = () => items().at(-1);
  return {
    // How many items have registered so far.
    registered: () => items().length,
    // The newest item, once more than `after` items have registered.
    async waitForItem(after = 0) {
      await eventually(() => items().length > after, 'the menu-bar item to register');
      return item();
    },
    labels: () => JSON.parse(tool('menu', item().service, item().path)).map((e) => e.label),
    click: (label) => tool('click', item().service, item().path, label),
    // Where a panel reads the icon: {name, theme_path}.
    icon: () => JSON.parse(tool('icon', item().service, item().path)),
    stop: () => {
      host.kill('SIGTERM');
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}
