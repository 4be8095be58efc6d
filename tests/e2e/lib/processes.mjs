// The processes of this file's session. End-to-end files run side by side, each in a session of
// its own (run-e2e.sh names it in TENVORA_E2E_SESSION, which every process started in it
// inherits), so a file finds and stops only its own processes.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

const session = process.env.TENVORA_E2E_SESSION;

// Whether a child process started with spawn() has ended, by exit or by a signal.
export const hasEnded = (child) => child.exitCode !== null || child.signalCode !== null;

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

// The web processes under a process (WebKit names them WebKitWebProcess; /proc keeps 15 letters).
export function webProcessPids(ancestor) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // The name sits between the first "(" and the last ")"; the parent is the second field after.
      const close = stat.lastIndexOf(')');
      names.set(entry, stat.slice(stat.indexOf('(') + 1, close));
      parents.set(entry, stat.slice(close + 2).split(' ')[1]);
    } catch {
      // ended meanwhile
    }
  }
  const under = (pid) => {
    for (let p = parents.get(pid); p && p !== '0' && p !== '1'; p = parents.get(p)) if (p === String(ancestor)) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith('WebKitWebProces') && under(pid)).map(([pid]) => pid);
}
