// Durations of the relay, from start options, then environment variables, then defaults.
export const DURATIONS = [
  { option: 'pairingTtlMs', wire: 'pairing_ttl_ms', env: 'TENVORA_DEV_RELAY_PAIRING_TTL_MS', fallback: 600_000 },
  { option: 'timestampWindowMs', wire: 'timestamp_window_ms', env: 'TENVORA_DEV_RELAY_TIMESTAMP_WINDOW_MS', fallback: 300_000 },
  { option: 'nonceHorizonMs', wire: 'nonce_horizon_ms', env: 'TENVORA_DEV_RELAY_NONCE_HORIZON_MS', fallback: 600_000 },
  { option: 'uploadTtlMs', wire: 'upload_ttl_ms', env: 'TENVORA_DEV_RELAY_UPLOAD_TTL_MS', fallback: 300_000 },
];

export const isDuration = (v) => Number.isSafeInteger(v) && v >= 0;

export function resolveDurations(options = {}, env = process.env) {
  const config = {};
  for (const { option, env: name, fallback } of DURATIONS) {
    const given = options[option] ?? (env[name] !== undefined ? Number(env[name]) : fallback);
    if (!isDuration(given)) throw new Error(`${option} must be a non-negative integer of milliseconds`);
    config[option] = given;
  }
  return config;
}

export function durationsAsWire(config) {
  return Object.fromEntries(DURATIONS.map(({ option, wire }) => [wire, config[option]]));
}
