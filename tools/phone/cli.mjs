#!/usr/bin/env node
// Line-oriented driver of the phone library: one JSON request per stdin line, one JSON answer
// per stdout line. Keys are base64url texts; events are { event_id, device_id, session_id,
// created_at, type, payload }.
//   {"op":"identity","identity_seed":..,"exchange_secret":..}
//   {"op":"event","device_id":..,"session_id":..,"type":..,"payload":{..}}
//   {"op":"seal","phone":{seeds},"desktop":{identity,exchange},"route_id":..,"sequence":n,"ack":n,"event":{..}}
//   {"op":"open","phone":{seeds},"desktop":{identity,exchange?},"route_id":..,"frame":"<frame text>"}
//   {"op":"ack","ack":n}
// `cli.mjs pair --payload <text> [--ca <pem>]` pairs instead (see lib/pair-command.mjs);
// `cli.mjs connect …` runs the phone on its route's link (see lib/connect-command.mjs).
//   {"op":"decrypt_artifact","phone":{seeds},"desktop":{identity,exchange},"route_id":..,"session_id":..,
//    "payload":{artifact.created payload},"in":"<TVA1 file>","out_dir":"<folder>"} -> {path, size, sha256}
import { createInterface } from 'node:readline';
import { runRequest } from './lib/requests.mjs';

if (process.argv[2] === 'pair') {
  const { runPairCommand } = await import('./lib/pair-command.mjs');
  process.exit(await runPairCommand(process.argv.slice(3)));
}
if (process.argv[2] === 'connect') {
  const { runConnectCommand } = await import('./lib/connect-command.mjs');
  process.exit(await runConnectCommand(process.argv.slice(3)));
}

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (!line.trim()) continue;
  let answer;
  try {
    answer = runRequest(JSON.parse(line));
  } catch (err) {
    answer = { error: err.message };
  }
  process.stdout.write(`${JSON.stringify(answer)}\n`);
}
