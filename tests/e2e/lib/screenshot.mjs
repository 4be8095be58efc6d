// Saves a screenshot of the window where the test run keeps its artifacts, and prints its path.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const artifactsDir = process.env.TENVORA_E2E_ARTIFACTS || path.join(os.tmpdir(), 'tenvora-e2e-artifacts');
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

export function pngSize(png) {
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

// Two animation frames after the last change, so the picture is not an earlier frame.
const PAINTED = 'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

export async function saveScreenshot(app, name, label) {
  await app.execAsync(PAINTED);
  const png = await app.screenshot();
  assert.ok(png.length > 1000 && png.subarray(0, 8).equals(PNG_SIGNATURE), 'a non-empty PNG');
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, name);
  fs.writeFileSync(file, png);
  console.log(`${label} screenshot: ${file}`);
  return png;
}
