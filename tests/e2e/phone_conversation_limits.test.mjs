// A phone working on conversations the desktop cannot show at once: one whose messages the agent
// server answers long after the desktop's limit, and one whose page of C code is larger than an
// event may be. The application keeps running through both, beside a phone's other live jobs,
// and still answers its page afterwards. tests/stress/run-phone-stress.sh runs the same scenarios
// many times over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { runPhoneScenarios } from './lib/phone_scenarios.mjs';

test('a phone opening a slow conversation and an oversized one leaves the application running', async () => {
  const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-phone-limits-'));
  const result = await runPhoneScenarios({
    binary: process.env.TENVORA_BIN,
    runDir,
    holdMs: 4000,
    log: (line) => console.error(line),
  });
  const told = `${result.steps.join('\n')}\n${result.crashReports.join('\n')}\n${result.output.slice(-4000)}`;
  assert.equal(result.status, null, `the application ended by itself (status ${result.status})\n${told}`);
  assert.equal(result.failure, null, told);
  assert.ok(result.steps.some((line) => line.endsWith(' still answering')), told);
  // An application ended by force may leave its agent server writing there a while longer.
  try {
    fs.rmSync(runDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  } catch (err) {
    console.error(`# left ${runDir}: ${err.message}`);
  }
});
