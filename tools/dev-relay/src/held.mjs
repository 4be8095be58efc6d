// Replies an `E.held` switch keeps back until a control call lets them go, so a test can
// overlap a desktop call that is still waiting for its reply with others.

export function createHeld() {
  const replies = []; // { call, send }, oldest first
  let waiters = []; // { call, wake }
  const matches = (call) => (r) => call === undefined || r.call === call;

  return {
    calls: () => replies.map((r) => r.call),
    hold(call, send) {
      replies.push({ call, send });
      const wants = (w) => w.call === undefined || w.call === call;
      const woken = waiters.filter(wants);
      waiters = waiters.filter((w) => !wants(w));
      for (const w of woken) w.wake(true);
    },
    // Sends the held replies of `call` (all when undefined), oldest first; how many went.
    release(call) {
      const going = replies.filter(matches(call));
      for (const r of going) replies.splice(replies.indexOf(r), 1);
      for (const r of going) r.send();
      return going.length;
    },
    // True once a reply of `call` (any when undefined) is held; false after `timeoutMs`.
    whenHeld(call, timeoutMs) {
      if (replies.some(matches(call))) return Promise.resolve(true);
      return new Promise((resolve) => {
        const waiter = { call, wake: (held) => { clearTimeout(timer); resolve(held); } };
        const timer = setTimeout(() => {
          waiters = waiters.filter((w) => w !== waiter);
          resolve(false);
        }, timeoutMs);
        timer.unref();
        waiters.push(waiter);
      });
    },
  };
}
