// An agent server that does not start until the test lets it: a script that waits for a file
// before it runs the given server, so a window can be seen before its agent server answers.
import fs from 'node:fs';
import path from 'node:path';

export function writeHeldServer(folder, server) {
  const go = path.join(folder, 'server-may-start');
  const script = path.join(folder, 'held-server');
  fs.writeFileSync(script, `#!/bin/sh\nwhile [ ! -e '${go}' ]; do sleep 0.05; done\nexec '${server}' "$@"\n`);
  fs.chmodSync(script, 0o755);
  return {
    path: script,
    release: () => fs.writeFileSync(go, ''),
    hold: () => fs.rmSync(go, { force: true }),
  };
}
