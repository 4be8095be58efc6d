// Fault switches of the connect socket, set with the other switches (POST /__control/faults).
// A value is `true` or an options object:
//   role   "desktop" or "mobile": only that side's connection (or frames it sends); both when absent
//   times  how many occasions the switch acts on (null: every one); each switch has a default
//   after  occasions to let pass before it acts (default 0)
//   on     for switches that act on a connection: "connect" (right after the upgrade), "frame"
//          (a ciphertext frame arrives, which is then not taken) or "ping" ("tenvora.ping" arrives)
// plus the switch's own options (code, status, ms, bytes_per_second). Counts start again whenever
// the set changes.

// [name, occasion, default times, description]
const ROWS = [
  ['drop_before_accept', 'frame', 1, 'the sender\'s connection is cut before the frame is taken: the frame is lost'],
  ['drop_after_take', 'frame', 1, 'the frame is taken (and delivered), then the sender\'s connection is cut before "relay.accepted"'],
  ['deliver_twice', 'frame', 1, 'the frame reaches the receiver twice'],
  ['accept_twice', 'frame', 1, '"relay.accepted" is sent twice'],
  ['reorder', 'frame', 1, 'the frame reaches the receiver after the next frame of its direction'],
  ['skip', 'frame', 1, 'the frame is not delivered on the receiver\'s current connection (it comes again after a reconnect)'],
  ['withhold_accept', 'frame', 1, 'the frame is taken and delivered, but never accepted'],
  ['wrong_accept', 'frame', 1, '"relay.accepted" names the sequence after the frame\'s'],
  ['relay_error', 'connect', 1, '"relay.error" with `code` (default "relay_fault")'],
  ['close', 'connect', 1, 'a close with `code` (default 1000; null: a close without a code)'],
  ['drop', 'connect', 1, 'the connection is cut without a close'],
  ['not_a_frame', 'connect', 1, 'a text that is no relay frame'],
  ['binary', 'connect', 1, 'a binary message'],
  ['no_pong', 'ping', null, '"tenvora.ping" goes unanswered'],
  ['pong_trailing_blank', 'ping', 1, '"tenvora.ping" is answered with "tenvora.pong " (a trailing blank)'],
  ['refuse_upgrade', 'upgrade', 1, 'the upgrade is refused with `status` (default 401) and `code` (default "upgrade_refused")'],
  ['delay', 'always', null, 'every message to the connection waits `ms` first, in order'],
  ['hold_delivery', 'always', null, 'frames are taken and accepted but not delivered until the switch is off'],
  ['latency', 'always', null, 'every message each way waits `ms`: handled `ms` after it arrives, sent `ms` after it is given; order kept'],
  ['bandwidth', 'always', null, 'each way carries about `bytes_per_second`: reading pauses after each chunk, messages out are spaced'],
  ['stall', 'set', null, 'the connections open when the set is made are not read (writing goes on) for `ms`, or until the set changes'],
  ['blackhole', 'set', null, 'the connections open when the set is made are neither read nor written for `ms`, or until the set changes; then what was held goes out in order'],
];

const nonNegative = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const optional = (check) => (v) => v === undefined || v === null || check(v);
// The shaping switches' own options; a value that cannot shape anything is refused.
const OPTION_CHECKS = {
  'link.latency': { ms: [nonNegative, 'a number of milliseconds'] },
  'link.bandwidth': { bytes_per_second: [(v) => nonNegative(v) && v > 0, 'a positive number'] },
  'link.stall': { ms: [optional(nonNegative), 'a number of milliseconds or absent'] },
  'link.blackhole': { ms: [optional(nonNegative), 'a number of milliseconds or absent'] },
};

// -> why the value of a shaping switch is refused, or null.
export function linkOptionsProblem(name, value) {
  const checks = OPTION_CHECKS[name];
  if (!checks) return null;
  const options = value === true ? {} : value;
  if (options === null || typeof options !== 'object' || Array.isArray(options)) return `${name} takes true or an options object`;
  if (options.role !== undefined && options.role !== 'desktop' && options.role !== 'mobile') return `${name}: role must be "desktop" or "mobile"`;
  for (const [option, [check, what]] of Object.entries(checks)) {
    if (!check(options[option])) return `${name}: ${option} must be ${what}`;
  }
  return null;
}

export const LINK_SWITCHES = ROWS.map(([name, occasion, times, describe]) => ({
  name: `link.${name}`,
  call: 'link',
  kind: 'link',
  occasion,
  times: times ?? Infinity,
  describe,
  reply: null,
}));
const BY_NAME = new Map(LINK_SWITCHES.map((s) => [s.name, s]));

// The switches as the relay's active set holds them; `faults()` answers the current set.
export function createLinkFaults(faults) {
  let counted = null;
  const uses = new Map();
  // Counts start again whenever the set is replaced.
  const current = () => {
    const set = faults();
    if (set !== counted) {
      counted = set;
      uses.clear();
    }
    return set;
  };
  const optionsOf = (name, role) => {
    const set = current();
    const value = set[`link.${name}`];
    if (!value) return null;
    const options = value === true ? {} : value;
    return options.role && options.role !== role ? null : options;
  };
  const acted = (name) => {
    current();
    const count = uses.get(name) ?? { seen: 0, used: 0 };
    uses.set(name, count);
    count.seen += 1;
    count.used += 1;
  };
  return {
    // The options of a switch that acts on this occasion of this side, now counted as used.
    take(name, role, occasion) {
      const options = optionsOf(name, role);
      if (!options || (options.on ?? BY_NAME.get(`link.${name}`).occasion) !== occasion) return null;
      const count = uses.get(name) ?? { seen: 0, used: 0 };
      uses.set(name, count);
      count.seen += 1;
      if (count.seen <= (options.after ?? 0)) return null;
      const times = options.times === undefined ? BY_NAME.get(`link.${name}`).times : (options.times ?? Infinity);
      if (count.used >= times) return null;
      count.used += 1;
      return options;
    },
    // The options of a switch that holds while it is on, now counted as used.
    active(name, role) {
      const options = optionsOf(name, role);
      if (options) acted(name);
      return options;
    },
    // The options of a switch that is on for this side, not counted: the caller counts the
    // connections or messages it then acts on.
    options: optionsOf,
    acted,
    // How often each switch of the current set has acted, so a test can tell one that never did.
    used() {
      current();
      return Object.fromEntries([...uses].filter(([, c]) => c.used > 0).map(([name, c]) => [`link.${name}`, c.used]));
    },
  };
}
