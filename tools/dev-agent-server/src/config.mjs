// Launch configuration from arguments and environment; durations are here so tests can shorten them.

export const DEFAULTS = {
  host: '127.0.0.1',
  port: 8765,
  token: '',
  parentPollMs: 500,
  streamDelayMs: 15,
};

const FLAGS = {
  '--host': ['host', String],
  '--port': ['port', (v) => {
    const n = Number(v);
    if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error(`invalid port: ${v}`);
    return n;
  }],
  '--stream-delay-ms': ['streamDelayMs', Number],
  '--parent-poll-ms': ['parentPollMs', Number],
};

export function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const [flag, inline] = arg.includes('=') ? arg.split(/=(.*)/s, 2) : [arg, undefined];
    const spec = FLAGS[flag];
    if (!spec) throw new Error(`unknown argument: ${arg}`);
    const value = inline !== undefined ? inline : argv[++i];
    if (value === undefined) throw new Error(`missing value for ${flag}`);
    out[spec[0]] = spec[1](value);
  }
  return out;
}

function envNumber(env, name) {
  if (env[name] === undefined || env[name] === '') return undefined;
  const n = Number(env[name]);
  if (!Number.isFinite(n) || n < 0) throw new Error(`invalid ${name}: ${env[name]}`);
  return n;
}

export function configFromEnv(env) {
  const out = {
    token: env.FENNIMOR_API_TOKEN || '',
    exitWithParent: env.FENNIMOR_EXIT_WITH_PARENT === '1',
    parentPid: env.FENNIMOR_PARENT_PID ? Number(env.FENNIMOR_PARENT_PID) : undefined,
    stateDir: env.FENNIMOR_STATE_DIR,
    scratchBase: env.FENNIMOR_DEFAULT_SCRATCH_BASE,
    productName: env.FENNIMOR_PRODUCT_NAME,
  };
  const poll = envNumber(env, 'DEV_AGENT_PARENT_POLL_MS');
  if (poll !== undefined) out.parentPollMs = poll;
  const delay = envNumber(env, 'DEV_AGENT_STREAM_DELAY_MS');
  if (delay !== undefined) out.streamDelayMs = delay;
  return out;
}
