// Writing a reply, including the broken ones fault switches ask for.
import { toJsonText } from './json-text.mjs';

const HEADERS = { 'content-type': 'application/json', 'cache-control': 'no-store' };

// reply: { status, body } | { status, text } | { transport: 'drop' } | { transport: 'silent' }
//      | { transport: 'declared', status, declared, text } | { transport: 'chunked', status, body, padTo }
export function sendReply(res, reply) {
  if (reply.transport === 'drop') {
    res.socket.destroy();
    return;
  }
  // Left open until the client gives up or the relay closes.
  if (reply.transport === 'silent') return;
  if (reply.transport === 'declared') {
    res.writeHead(reply.status, { ...HEADERS, 'content-length': reply.declared });
    res.write(reply.text, () => res.socket.destroy());
    return;
  }
  if (reply.transport === 'chunked') {
    const body = toJsonText(reply.body);
    res.writeHead(reply.status, HEADERS);
    // Writing before end keeps the length undeclared (chunked), so only counting can catch it.
    res.write(body.padEnd(reply.padTo, ' '));
    res.end();
    return;
  }
  const text = reply.text ?? toJsonText(reply.body);
  res.writeHead(reply.status, { ...HEADERS, 'content-length': Buffer.byteLength(text) });
  res.end(text);
}
