// Sockets as the kernel lists them: which process holds which, and what each is connected to.
import fs from 'node:fs';

// The socket inodes among a process's descriptors.
export function socketInodes(pid) {
  const out = new Set();
  let fds = [];
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch {
    return out; // ended meanwhile
  }
  for (const fd of fds) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) out.add(m[1]);
    } catch {
      // closed meanwhile
    }
  }
  return out;
}

// The inodes of the IPv4 TCP connections to a loopback port (from the connecting side).
export function connectionsTo(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  return fs
    .readFileSync('/proc/net/tcp', 'utf8')
    .split('\n')
    .slice(1)
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f.length > 9 && f[2].endsWith(`:${hex}`) && f[3] === '01')
    .map((f) => f[9]);
}
