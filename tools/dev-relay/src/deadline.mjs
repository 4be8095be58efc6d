// Time for the link's shaping: the monotonic clock of this process, not the relay's `now` (which
// tests stop), since sockets wait in real time.
export const clock = () => performance.now();

// Runs `act` once the clock has reached `deadline`; a Node timer may fire a little early (it
// counts from the start of the loop turn that set it), so a shaping wait is never cut short.
// -> a function that cancels it.
export function runAt(deadline, act) {
  let timer;
  const arm = () => {
    timer = setTimeout(() => (clock() >= deadline ? act() : arm()), Math.max(1, deadline - clock()));
  };
  arm();
  return () => clearTimeout(timer);
}
