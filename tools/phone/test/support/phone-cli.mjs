// The phone's command line run against a route the test made, its stdout read as JSON lines.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { CA_PATH } from '../../../dev-relay/src/relay.mjs';

const cli = fileURLToPath(new URL('../../cli.mjs', import.meta.url));

/**
 * Runs `cli.mjs connect` for the phone end of a route; `flags` are added to its options. The
 * child is killed when the test ends, so a failed check never leaves it waiting on its stdin.
 * Returns the child, the lines it printed so far (parsed, kept up to date) and its exit.
 */
export function connectCli(t, { origin, routeId, token, phone, desktop }, ...flags) {
  const child = spawn(process.execPath, [cli, 'connect',
    // Base64url values may start with "-", so each goes with its option.
    `--origin=${origin}`, `--ca=${CA_PATH}`, `--route-id=${routeId}`, `--token=${token}`,
    `--identity-seed=${phone.identitySeed.toString('base64url')}`, `--exchange-secret=${phone.exchangeSecret.toString('base64url')}`,
    `--desktop-identity=${desktop.identityText}`, `--desktop-exchange=${desktop.exchangeText}`, '--reconnect-ms=10', ...flags],
  { stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => child.kill());
  const lines = [];
  let buffer = '';
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    const parts = buffer.split('\n');
    buffer = parts.pop();
    lines.push(...parts.map((l) => JSON.parse(l)));
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return { child, lines, exited };
}
