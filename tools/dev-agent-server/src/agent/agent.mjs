// The scripted agent behind the session sockets: turns, prompts, history and artifacts.
import { setTimeout as sleep } from 'node:timers/promises';
import { findIn, nowIso, nowSeconds } from '../state.mjs';
import { defaultScript } from './script.mjs';
import { Prompts, ANSWER_TYPES } from './prompts.mjs';
import { runTurn } from './turn.mjs';
import { trustedPath } from '../routes/workspaces.mjs';
import { frameOf } from '../socket-faults.mjs';

class Interrupted extends Error {}

export class Agent {
  constructor(ctx) {
    this.ctx = ctx;
    this.runtimes = new Map(); // session id -> { peers, turn, mode, model, lastInput }
    this.prompts = new Prompts(ctx);
  }

  runtime(sessionId) {
    let rt = this.runtimes.get(sessionId);
    if (!rt) {
      rt = { peers: new Set(), turn: null, mode: 'interactive', model: null, lastInput: null };
      this.runtimes.set(sessionId, rt);
    }
    return rt;
  }

  emit(sessionId, type, data = {}) {
    for (const peer of this.runtime(sessionId).peers) peer.send({ type, data });
  }

  connect(route, peer) {
    const rt = this.runtime(route.sessionId);
    rt.peers.add(peer);
    rt.workspace = route.workspace || rt.workspace || findIn(this.ctx.state, 'sessions', route.sessionId)?.workspace || '';
    rt.agent = route.agent;
    const workspace = rt.workspace;
    const trust = this.ctx.state.workspaces.trust_requests?.[workspace];
    const trusted = (this.ctx.state.workspaces.trusted ?? []).some((w) => trustedPath(w) === workspace);
    const ready = {
      type: 'ready',
      data: {
        session_id: route.sessionId,
        agent: route.agent,
        model: rt.model ?? this.ctx.state.settings.model,
        mode: rt.mode,
        workspace,
        command_trust: {
          required: !!trust && !trusted,
          workspace,
          requested_commands: trust ?? [],
        },
      },
    };
    this.open(peer, ready, route.faults);
  }

  // "ready" as the opening faults shape it: at once, late, never, or another frame instead.
  open(peer, ready, faults) {
    if (faults?.ready === 'missing') return;
    const first = () => (faults?.ready ? peer.sendFrame(frameOf(faults.ready, 'ready')) : peer.send(ready));
    if (faults?.ready_delay_ms) setTimeout(first, faults.ready_delay_ms).unref();
    else first();
  }

  disconnect(sessionId, peer) {
    this.runtime(sessionId).peers.delete(peer);
  }

  receive(sessionId, message, peer) {
    const rt = this.runtime(sessionId);
    const handlers = {
      user_message: () => this.userMessage(sessionId, message, peer),
      retry: () => {
        if (rt.turn) return peer.send({ type: 'input_rejected', data: { reason: 'a turn is running' } });
        if (!rt.lastInput) return peer.send({ type: 'error', data: { error: 'Nothing to retry.' } });
        this.startTurn(sessionId, { ...rt.lastInput, retry: true });
      },
      interrupt: () => {
        if (rt.turn?.ignoreInterrupt) return this.ctx.log(`session ${sessionId}: interrupt ignored by the script`);
        rt.turn?.abort.abort(new Interrupted('interrupted'));
      },
      set_mode: () => {
        if (typeof message.mode === 'string') rt.mode = message.mode;
      },
      set_model: () => {
        if (typeof message.model !== 'string' || message.model === '') return;
        rt.model = message.model;
        this.emit(sessionId, 'model_changed', { model: message.model });
      },
    };
    if (handlers[message.type]) return handlers[message.type]();
    const kind = ANSWER_TYPES[message.type];
    if (kind) {
      const { type, ...answer } = message;
      if (!this.prompts.answerFromSocket(sessionId, kind, answer)) {
        this.ctx.log(`session ${sessionId}: ${type} with no prompt waiting`);
      }
      return;
    }
    this.ctx.log(`session ${sessionId}: ignored message type ${message.type}`);
  }

  userMessage(sessionId, message, peer) {
    const rejected = this.takeUserMessage(sessionId, message);
    if (rejected) peer.send({ type: 'input_rejected', data: { reason: rejected } });
  }

  // Starts the turn of a page's `user_message`, whether or not a socket carried it; the reason it
  // was rejected, or null once the turn runs.
  takeUserMessage(sessionId, message) {
    const rt = this.runtime(sessionId);
    if (typeof message.text !== 'string') return 'text must be a text';
    if (rt.turn) return 'a turn is running';
    if (typeof message.model === 'string' && message.model !== '') rt.model = message.model;
    this.startTurn(sessionId, {
      text: message.text,
      attachments: Array.isArray(message.attachments) ? message.attachments : [],
      skill: typeof message.skill === 'string' ? message.skill : undefined,
    });
    return null;
  }

  // Remote delivery: a new turn when idle, else the text joins the running turn.
  deliver(sessionId, content) {
    const rt = this.runtime(sessionId);
    if (rt.turn) {
      this.history(sessionId).push({ role: 'user', content, ts: nowSeconds() });
      return 'steered';
    }
    this.startTurn(sessionId, { text: content, attachments: [] });
    return 'started';
  }

  ensureSession(sessionId, text) {
    const state = this.ctx.state;
    let session = findIn(state, 'sessions', sessionId);
    if (!session) {
      const rt = this.runtime(sessionId);
      session = {
        session_id: sessionId,
        title: text.trim().slice(0, 60),
        agent: rt.agent ?? 'fennim',
        workspace: rt.workspace ?? '',
        updated_at: nowIso(),
        pinned: false,
        archived: false,
        attention: 0,
        liveness: 'idle',
        origin: '',
        origin_label: '',
        subscriptions: [],
        unattended: false,
      };
      state.sessions.push(session);
    }
    return session;
  }

  history(sessionId) {
    const h = this.ctx.state.history;
    h[sessionId] ??= [];
    return h[sessionId];
  }

  takeScript(sessionId, text) {
    const at = this.ctx.scripts.findIndex((s) => s.session === null || s.session === sessionId);
    if (at < 0) return defaultScript(text);
    return this.ctx.scripts.splice(at, 1)[0].steps;
  }

  startTurn(sessionId, input) {
    const rt = this.runtime(sessionId);
    const session = this.ensureSession(sessionId, input.text);
    rt.lastInput = { text: input.text, attachments: input.attachments };
    const abort = new AbortController();
    const script = this.takeScript(sessionId, input.text);
    const turn = { abort, done: null, ignoreInterrupt: script.ignore_interrupt === true };
    rt.turn = turn;
    session.liveness = 'working';
    session.updated_at = nowIso();
    const env = {
      ctx: this.ctx,
      sessionId,
      session,
      runtime: rt,
      signal: abort.signal,
      emit: (type, data) => this.emit(sessionId, type, data),
      emitFrame: (frame) => {
        for (const peer of rt.peers) peer.sendFrame(frame);
      },
      history: this.history(sessionId),
      prompts: this.prompts,
      pause: (ms) => {
        abort.signal.throwIfAborted();
        return ms > 0 ? sleep(ms, undefined, { signal: abort.signal }) : Promise.resolve();
      },
      dropSockets: () => {
        for (const peer of rt.peers) peer.drop();
      },
    };
    turn.done = runTurn(env, input, script)
      .catch((err) => {
        if (err instanceof Interrupted || abort.signal.reason instanceof Interrupted) {
          env.history.push({ role: 'notice', kind: 'interrupted', text: 'Interrupted.', ts: nowSeconds() });
          env.emit('interrupted', {});
          env.emit('turn_done', {});
        } else if (!abort.signal.aborted) {
          this.ctx.log(`session ${sessionId}: turn failed: ${err.stack}`);
          env.emit('error', { error: err.message });
          env.emit('turn_done', {});
        }
      })
      .finally(() => {
        if (rt.turn === turn) rt.turn = null;
        session.liveness = 'idle';
        session.updated_at = nowIso();
      });
    return turn;
  }

  busy(sessionId) {
    return !!this.runtimes.get(sessionId)?.turn;
  }

  // Back to fixtures: turns end silently, open sockets stay attached.
  reset() {
    for (const rt of this.runtimes.values()) {
      rt.turn?.abort.abort(new Error('reset'));
      rt.turn = null;
      rt.mode = 'interactive';
      rt.model = null;
      rt.lastInput = null;
    }
    this.prompts.clear();
  }

  stopAll() {
    for (const rt of this.runtimes.values()) rt.turn?.abort.abort(new Error('server stopped'));
    this.prompts.clear();
    this.runtimes.clear();
  }
}
