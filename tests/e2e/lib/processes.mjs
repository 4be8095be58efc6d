// The processes of this file's session. End-to-end files run side by side, each in a session of
// its own (run-e2e.sh names it in TENVORA_E2E_SESSION, which every process started in it
// inherits), so a file finds and stops only its own processes.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const session = process.env.TENVORA_E2E_SESSION;

function inThisSession(pid) {
  if (!session) return true;
  try {
    const environment = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
    return environment.includes(`TENVORA_E2E_SESSION=${session}`);
  } catch {
    return false; // ended meanwhile
  }
}

// The ids of this session's processes whose command line matches the pattern (as pgrep -f).
export function sessionPids(pattern) {
  const found = spawnSync('pgrep', ['-f', pattern]).stdout.toString().split('\n').filter(Boolean);
  return found.filter(inThisSession);
}
