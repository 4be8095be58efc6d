// Runs the desktop's protocol harness (path in PROTOCOL_HARNESS) on a batch of requests.
import { spawnSync } from 'node:child_process';

export const HARNESS = process.env.PROTOCOL_HARNESS;

export function desktop(requests) {
  if (!HARNESS) throw new Error('PROTOCOL_HARNESS is not set; run through CTest');
  const input = requests.map((r) => JSON.stringify(r)).join('\n') + '\n';
  const run = spawnSync(HARNESS, { input, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (run.status !== 0) throw new Error(`harness failed: ${run.stderr}`);
  const answers = run.stdout.trim().split('\n').map((l) => JSON.parse(l));
  for (const a of answers) if (a.harness_failure) throw new Error(a.harness_failure);
  return answers;
}
