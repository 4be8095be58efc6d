// `cli.mjs connect`: the phone on its route's link, as JSON lines. What the link does is printed
// as it happens; requests come one per stdin line:
//   {"send":{"type":"task.create","payload":{..},"session_id":"s1"}} -> {"queued":{sequence,event_id}}
//   {"counters":true} -> {"counters":{..}}
//   {"close":true}, or the end of stdin -> {"counters":{..}}, then the process ends
//   the task driver's commands (start, cancel, device, approve, reject, question, plan, folder,
//   task, tasks, issues; see lib/task-commands.mjs), whose events are checked as they arrive:
//   each broken rule prints {"issue":{task_id,rule,detail}}, each terminal event {"terminal":{summary}}
//   {"fetch_artifact":{"artifact_id","out_dir"}} -> {"artifact":{artifact_id,path,size,sha256}} or
//   {"artifact":{artifact_id,error}}: an offered file downloaded and decrypted (lib/artifact-command.mjs)
// Printed besides: {"connected":{attempt}}, {"event":{..}}, {"accepted":{sequence}},
// {"replay":{sequence}}, {"duplicate":{sequence}}, {"gap":{sequence,expected}},
// {"refused":{sequence,error}}, {"relay_error":{code}}, {"presence":{role,online}},
// {"left":{reason}}, {"disconnected":{code}}, {"upgrade_refused":{status}}, {"ended":{reason}},
// {"error":text}.
//   cli.mjs connect --origin <https origin> --route-id <id> --token <capability token>
//     --identity-seed <b64> --exchange-secret <b64> --desktop-identity <b64> --desktop-exchange <b64>
//     [--ca <pem file>] [--heartbeat-ms 20000] [--reconnect-ms 1000] [--stamp-receipts] [--stamp-frames]
// --stamp-receipts adds to each {"event"} line "received_at_ms" (Unix milliseconds with microseconds,
// when the frame holding it arrived), "frame_bytes" (that frame's size) and "opened_at_ms" (when the
// event was opened and handed up), and to the "queued" answer of a "send" "sent_at_ms" (taken before
// the event is sealed) and "handed_at_ms" (once its frame is given to the socket), for latency
// benchmarks: the phone's own cost on each side is the gap between the two stamps.
// --stamp-frames adds to each {"event"} line "frame": {sequence, ack}, the desktop frame that
// carried it and the last phone frame the desktop had counted when it sealed that frame, so a soak
// can tell when the desktop acknowledged each of the phone's requests.
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import { createArtifactShelf, fetchOfferedArtifact, parseArtifactCommand } from './artifact-command.mjs';
import { canonical } from './base64url.mjs';
import { connectPhone } from './connection.mjs';
import { keyId } from './keys.mjs';
import { identity } from './peer.mjs';
import { preciseNowMs } from './relay-link.mjs';
import { createTaskDriver } from './task-driver.mjs';
import { parseTaskCommand, runTaskCommand } from './task-commands.mjs';

const print = (line) => process.stdout.write(`${JSON.stringify(line)}\n`);

function key(values, name) {
  const bytes = canonical(values[name] ?? '', 32);
  if (!bytes) throw new Error(`--${name} must be base64url of 32 bytes`);
  return bytes;
}

function options(args) {
  const { values } = parseArgs({
    args,
    options: Object.fromEntries(
      ['origin', 'route-id', 'token', 'identity-seed', 'exchange-secret', 'desktop-identity', 'desktop-exchange', 'ca', 'heartbeat-ms', 'reconnect-ms']
        .map((name) => [name, { type: 'string' }]).concat(['stamp-receipts', 'stamp-frames'].map((name) => [name, { type: 'boolean' }])),
    ),
  });
  for (const name of ['origin', 'route-id', 'token']) if (values[name] === undefined) throw new Error(`--${name} is required`);
  const desktopIdentity = key(values, 'desktop-identity');
  return {
    origin: values.origin,
    ca: values.ca === undefined ? undefined : readFileSync(values.ca),
    routeId: values['route-id'],
    capability: { token: values.token },
    phone: identity(key(values, 'identity-seed'), key(values, 'exchange-secret')),
    desktop: { identityText: values['desktop-identity'], exchangeText: key(values, 'desktop-exchange').toString('base64url'), keyId: keyId(desktopIdentity) },
    heartbeatMs: Number(values['heartbeat-ms'] ?? 20000),
    reconnectMs: Number(values['reconnect-ms'] ?? 1000),
    stampReceipts: values['stamp-receipts'] === true,
    stampFrames: values['stamp-frames'] === true,
  };
}

export async function runConnectCommand(args) {
  let phone;
  let parsed;
  let stampReceipts = false;
  let stampFrames = false;
  try {
    parsed = options(args);
    ({ stampReceipts, stampFrames } = parsed);
    phone = connectPhone(parsed);
  } catch (err) {
    print({ error: err.message });
    return 1;
  }
  for (const name of ['connected', 'left', 'disconnected', 'upgrade_refused']) phone.on(name, (detail) => print({ [name]: detail }));
  // With --stamp-receipts an event's line also tells when its frame arrived and the frame's size;
  // with --stamp-frames, the frame's sequence and ack.
  phone.on('event', (event) => {
    const line = { event };
    if (stampReceipts) Object.assign(line, { received_at_ms: phone.lastFrame.at_ms, frame_bytes: phone.lastFrame.bytes, opened_at_ms: preciseNowMs() });
    if (stampFrames) line.frame = { sequence: phone.lastFrame.sequence, ack: phone.lastFrame.ack };
    print(line);
  });
  phone.on('note', (note) => print(note));
  const shelf = createArtifactShelf();
  phone.on('event', (event) => shelf.remember(event));
  const link = { phone: parsed.phone, desktop: parsed.desktop, routeId: parsed.routeId, token: parsed.capability.token, ca: parsed.ca };
  const driver = createTaskDriver({ link: phone });
  driver.on('issue', (issue) => print({ issue }));
  driver.on('terminal', (task) => print({ terminal: task }));
  const ended = new Promise((resolve) => phone.once('ended', (detail) => {
    print({ ended: detail });
    resolve(1);
  }));
  const requests = (async () => {
    for await (const line of createInterface({ input: process.stdin, crlfDelay: Infinity })) {
      if (!line.trim()) continue;
      try {
        const request = JSON.parse(line);
        const artifact = parseArtifactCommand(request);
        if (artifact) {
          print(await fetchOfferedArtifact({ shelf, link, ...artifact }));
          continue;
        }
        const task = parseTaskCommand(request);
        if (task) {
          print(await runTaskCommand(driver, task));
          continue;
        }
        if (request.close) break;
        if (request.counters) print({ counters: phone.counters() });
        if (request.send) {
          const { type, payload, session_id: sessionId } = request.send;
          const at = preciseNowMs();
          const { sequence, event } = phone.send(type, payload, sessionId);
          const handed = preciseNowMs();
          print({ queued: stampReceipts ? { sequence, event_id: event.event_id, sent_at_ms: at, handed_at_ms: handed } : { sequence, event_id: event.event_id } });
        }
      } catch (err) {
        print({ error: err.message });
      }
    }
    return 0;
  })();
  const code = await Promise.race([requests, ended]);
  await phone.close();
  print({ counters: phone.counters() });
  return code;
}
