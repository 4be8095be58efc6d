// Faults injected by tests through the control API.
import { HttpError } from './http.mjs';
import { validateHttpFaults } from './http-faults.mjs';
import { validateSessionFaults } from './socket-faults.mjs';

export class Faults {
  constructor() {
    this.clear();
  }

  clear() {
    this.healthFail = 0;
    this.nonJson = new Set();
    this.refuseSockets = false;
    this.http = new Map();
    this.session = null;
  }

  set(body) {
    const { health_fail, non_json, drop_sockets, refuse_sockets } = body;
    // Checked first so that a bad body changes nothing.
    const http = body.http === undefined ? undefined : validateHttpFaults(body.http);
    const session = body.session_socket === undefined ? undefined : validateSessionFaults(body.session_socket);
    if (health_fail !== undefined) {
      if (!Number.isInteger(health_fail) || health_fail < 0) throw new HttpError(400, 'health_fail must be a non-negative integer');
      this.healthFail = health_fail;
    }
    if (non_json !== undefined) {
      if (!Array.isArray(non_json) || non_json.some((p) => typeof p !== 'string')) {
        throw new HttpError(400, 'non_json must be a list of paths');
      }
      this.nonJson = new Set(non_json);
    }
    for (const [key, value] of [['drop_sockets', drop_sockets], ['refuse_sockets', refuse_sockets]]) {
      if (value !== undefined && typeof value !== 'boolean') throw new HttpError(400, `${key} must be a boolean`);
    }
    if (refuse_sockets !== undefined) this.refuseSockets = refuse_sockets;
    if (http !== undefined) this.http = http;
    if (session !== undefined) this.session = session;
    // Dropping is a one-off action, not a lasting state.
    return { drop: drop_sockets === true };
  }

  snapshot() {
    return {
      health_fail: this.healthFail,
      non_json: [...this.nonJson],
      refuse_sockets: this.refuseSockets,
      http: Object.fromEntries(this.http),
      session_socket: this.session,
    };
  }

  // A health check that should fail consumes one of the remaining failures.
  takeHealthFailure() {
    if (this.healthFail <= 0) return false;
    this.healthFail -= 1;
    return true;
  }
}
