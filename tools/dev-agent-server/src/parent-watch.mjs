// Ends the process when the parent it was started for is gone.

export function parentAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    // EPERM: the process exists but belongs to someone else.
    return err.code === 'EPERM';
  }
}

export function watchParent(pid, intervalMs, onGone) {
  // A parent that died unreaped still answers kill(pid, 0); being handed to another parent tells.
  const childOfParent = process.ppid === pid;
  const timer = setInterval(() => {
    if (!parentAlive(pid) || (childOfParent && process.ppid !== pid)) {
      clearInterval(timer);
      onGone();
    }
  }, intervalMs);
  timer.unref();
  return () => clearInterval(timer);
}
