// WebSocket upgrades: token in the "quillomast" subprotocol, the event socket and session sockets.
import { WebSocketServer } from 'ws';
import { URL } from 'node:url';
import { sessionFaultsFor } from './socket-faults.mjs';

const SUBPROTOCOL = 'quillomast';
const MAX_MESSAGE = 16 * 1024 * 1024;

function offeredProtocols(req) {
  const header = req.headers['sec-websocket-protocol'];
  return header ? header.split(',').map((p) => p.trim()).filter((p) => p !== '') : [];
}

function refuse(socket, status, reason) {
  socket.write(`HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  socket.destroy();
}

export class Sockets {
  constructor(ctx) {
    this.ctx = ctx;
    this.events = new Set();
    this.all = new Set();
    // Upgrade requests a fault leaves unanswered, cut when the server closes.
    this.hung = new Set();
    this.wss = new WebSocketServer({
      noServer: true,
      maxPayload: MAX_MESSAGE,
      handleProtocols: (protocols) => (protocols.has(SUBPROTOCOL) ? SUBPROTOCOL : false),
    });
  }

  upgrade(req, socket, head) {
    const url = new URL(req.url, 'http://localhost');
    const offered = offeredProtocols(req);
    const ctx = this.ctx;
    ctx.recorder.entries.push({ kind: 'ws', method: 'OPEN', path: url.pathname + url.search, headers: { ...req.headers }, message: null });
    // The token travels as the second offered subprotocol, after "quillomast".
    if (ctx.token && !(offered[0] === SUBPROTOCOL && offered[1] === ctx.token)) {
      refuse(socket, 401, 'Unauthorized');
      return;
    }
    if (ctx.faults.refuseSockets) {
      refuse(socket, 503, 'Service Unavailable');
      return;
    }
    let route;
    if (url.pathname === '/ws/events') route = { kind: 'events' };
    else if (url.pathname.startsWith('/ws/session/') && url.pathname.length > '/ws/session/'.length) {
      let id;
      try {
        id = decodeURIComponent(url.pathname.slice('/ws/session/'.length));
      } catch {
        refuse(socket, 400, 'Bad Request');
        return;
      }
      route = {
        kind: 'session',
        sessionId: id,
        workspace: url.searchParams.get('workspace') ?? '',
        agent: url.searchParams.get('agent') || 'fennim',
        faults: sessionFaultsFor(ctx.faults.session, id),
      };
      if (route.faults?.upgrade === 'hang') {
        this.hung.add(socket);
        socket.on('close', () => this.hung.delete(socket));
        socket.on('error', () => {});
        return;
      }
    } else {
      refuse(socket, 404, 'Not Found');
      return;
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => this.attach(ws, req, url, route));
  }

  attach(ws, req, url, route) {
    const path = url.pathname + url.search;
    this.all.add(ws);
    ws.on('close', () => {
      this.all.delete(ws);
      this.events.delete(ws);
    });
    ws.on('error', () => {});
    if (route.kind === 'events') {
      this.events.add(ws);
      ws.on('message', (data) => this.ctx.recorder.ws(path, req.headers, parseMessage(data)));
      return;
    }
    const peer = {
      send: (message) => {
        if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(message));
      },
      sendFrame: ({ data, binary }) => {
        if (ws.readyState === ws.OPEN) ws.send(data, { binary });
      },
      drop: () => ws.terminate(),
    };
    this.ctx.agent.connect(route, peer);
    ws.on('close', () => this.ctx.agent.disconnect(route.sessionId, peer));
    ws.on('message', (data, isBinary) => {
      const message = parseMessage(data);
      this.ctx.recorder.ws(path, req.headers, message);
      if (isBinary || message === null || typeof message !== 'object' || typeof message.type !== 'string') {
        this.ctx.log(`session ${route.sessionId}: ignored a message that is not a JSON object with a type`);
        return;
      }
      this.ctx.agent.receive(route.sessionId, message, peer);
    });
  }

  broadcastEvent(type, data) {
    const text = JSON.stringify({ type, data });
    let delivered = 0;
    for (const ws of this.events) {
      if (ws.readyState === ws.OPEN) {
        ws.send(text);
        delivered += 1;
      }
    }
    return delivered;
  }

  dropAll() {
    const count = this.all.size;
    for (const ws of this.all) ws.terminate();
    return count;
  }

  closeAll() {
    for (const ws of this.all) ws.terminate();
    for (const socket of this.hung) socket.destroy();
    this.wss.close();
  }
}

function parseMessage(data) {
  const text = data.toString('utf8');
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}
