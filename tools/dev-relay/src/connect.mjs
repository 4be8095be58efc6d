// WebSocket /v1/connect on the relay's HTTPS server: the upgrade carries the six signed headers
// (checked like a signed call over an empty body), and the socket then joins its route's link.
import { WebSocketServer } from 'ws';
import { errorBody } from './errors.mjs';
import { MAX_MESSAGE_BYTES } from './link-frames.mjs';
import { describeAuth, verifySignedRequest } from './signed-auth.mjs';

const REASONS = { 401: 'Unauthorized', 403: 'Forbidden', 404: 'Not Found', 405: 'Method Not Allowed', 410: 'Gone', 500: 'Internal Server Error' };

function refuseUpgrade(socket, status, code) {
  const body = JSON.stringify(errorBody(code, `connection refused: ${code}`));
  socket.end(
    `HTTP/1.1 ${status} ${REASONS[status] ?? 'Refused'}\r\ncontent-type: application/json\r\n` +
      `content-length: ${Buffer.byteLength(body)}\r\nconnection: close\r\n\r\n${body}`,
  );
}

export function createConnectEndpoint(relay) {
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
  let nextId = 1;

  // -> { refusal: [status, code] } or { capability }; entry.auth says how the headers checked.
  function check(req, entry) {
    const auth = verifySignedRequest({
      ...relay.context(), now: relay.now(), method: 'GET', path: '/v1/connect', headers: req.headers, body: Buffer.alloc(0),
    });
    entry.auth = describeAuth(auth);
    if (!auth.ok) return { refusal: [401, auth.code] };
    const capability = auth.capability;
    const route = relay.store.routes.get(capability.routeId);
    if (capability.revoked || route?.status !== 'active') return { refusal: [403, 'capability_revoked'] };
    if (route.historyExpired) return { refusal: [410, 'route_history_expired'] };
    const refused = relay.linkFaults.take('refuse_upgrade', capability.role, 'upgrade');
    if (refused) {
      entry.fault = 'link.refuse_upgrade';
      return { refusal: [refused.status ?? 401, refused.code ?? 'upgrade_refused'] };
    }
    return { capability };
  }

  return {
    handles: (req) => new URL(req.url, 'https://localhost').pathname === '/v1/connect',

    upgrade(req, socket, head) {
      socket.on('error', () => {});
      const entry = { method: req.method, path: '/v1/connect', headers: { ...req.headers }, body: '', at: relay.now(), status: 0, fault: null, auth: null };
      relay.requests.push(entry);
      if (req.method !== 'GET') {
        entry.status = 405;
        return refuseUpgrade(socket, 405, 'method_not_allowed');
      }
      const { refusal, capability } = check(req, entry);
      if (refusal) {
        [entry.status] = refusal;
        return refuseUpgrade(socket, ...refusal);
      }
      wss.handleUpgrade(req, socket, head, (ws) => {
        entry.status = 101;
        ws.on('error', () => {});
        const conn = relay.shaping.connection(ws, socket, { id: nextId++, role: capability.role, routeId: capability.routeId }, {
          message: (text) => relay.links.message(conn, text),
          closed: () => relay.links.detach(conn),
        });
        relay.links.attach(conn);
      });
    },

    close() {
      for (const ws of wss.clients) ws.terminate();
      wss.close();
    },
  };
}
