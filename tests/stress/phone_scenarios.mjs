// One run of the phone scenarios (tests/e2e/lib/phone_scenarios.mjs) against the real
// application, as run-phone-stress.sh starts it inside a session of its own (bus, keyring,
// display); the current folder is the run's and receives any core file. Prints one JSON line:
// {"run", "exited", "status", "failure", "steps"}, with what the application printed and its crash
// report when it ended. Everything it printed is kept in app-output.txt.
//   TENVORA_BIN=<binary> node phone_scenarios.mjs --run N [--scenarios slow,large] [--hold-ms 8000]
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { runPhoneScenarios } from '../e2e/lib/phone_scenarios.mjs';

const { values: args } = parseArgs({
  options: {
    run: { type: 'string', default: '0' },
    scenarios: { type: 'string', default: 'slow,large' },
    'hold-ms': { type: 'string', default: '8000' },
  },
});
const runDir = process.cwd();
const result = await runPhoneScenarios({
  binary: process.env.TENVORA_BIN,
  runDir,
  scenarios: args.scenarios.split(','),
  holdMs: Number(args['hold-ms']),
});
fs.writeFileSync(path.join(runDir, 'app-output.txt'), result.output);
const { output, crashReports, ...summary } = result;
console.log(JSON.stringify({
  run: Number(args.run),
  ...summary,
  ...(result.exited ? { output: output.slice(-4000), crashReports } : {}),
}));
process.exit(0);
