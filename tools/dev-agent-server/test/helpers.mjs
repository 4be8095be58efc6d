// Shared helpers: a server on a free loopback port, authenticated requests, a socket reader.
import WebSocket from 'ws';
import { startDevAgentServer } from '../src/server.mjs';

export const TOKEN = 'a'.repeat(64);

export async function startServer(options = {}) {
  const server = await startDevAgentServer({ host: '127.0.0.1', port: 0, token: TOKEN, streamDelayMs: 0, ...options });
  const api = async (method, path, body, headers = {}) => {
    const res = await fetch(server.url + path, {
      method,
      headers: { 'X-Quillomast-Token': TOKEN, ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}), ...headers },
      body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    });
    const text = await res.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    return { status: res.status, json, text, headers: res.headers };
  };
  return { server, api, url: server.url, wsUrl: server.wsUrl };
}

// Collects every message of a socket; `next(type)` waits for the next message of that type.
export function openSocket(url, protocols = ['quillomast', TOKEN]) {
  const ws = new WebSocket(url, protocols);
  const messages = [];
  let cursor = 0;
  let waiter = null;
  ws.on('message', (data) => {
    messages.push(JSON.parse(data.toString()));
    waiter?.();
  });
  const closed = new Promise((resolve) => ws.on('close', (code) => { resolve(code); waiter?.(); }));
  const opened = new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
    ws.once('unexpected-response', (req, res) => reject(new Error(`upgrade refused: ${res.statusCode}`)));
  });
  async function next(type, timeoutMs = 5000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      while (cursor < messages.length) {
        const m = messages[cursor++];
        if (!type || m.type === type) return m;
      }
      if (ws.readyState === WebSocket.CLOSED) throw new Error(`socket closed while waiting for ${type}`);
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${type}; got ${messages.map((m) => m.type).join(', ')}`);
      await new Promise((resolve) => {
        waiter = resolve;
        setTimeout(resolve, 50);
      });
      waiter = null;
    }
  }
  // Every message up to and including the next one of `type`.
  async function until(type) {
    const start = cursor;
    await next(type);
    return messages.slice(start, cursor);
  }
  const send = (message) => ws.send(JSON.stringify(message));
  return { ws, messages, opened, closed, next, until, send };
}
