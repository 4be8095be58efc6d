// Prompts that wait for the user's answer, from the session socket or from the inbox.
import { nextId, nowSeconds, findIn } from '../state.mjs';

// An inbox resolution text becomes the answer a socket message would have carried.
const FROM_RESOLUTION = {
  approval: (r) => ({ decision: r === 'allow' ? 'once' : r }),
  question: (r) => ({ answer: r }),
  directory: (r) => ({ granted: false, writable: false, ...parseObject(r) }),
  plan: (r) => ({ approved: false, ...parseObject(r) }),
};

// The answer from the socket, written as the inbox item's resolution.
const TO_RESOLUTION = {
  approval: (a) => a.decision,
  question: (a) => String(a.answer ?? ''),
  directory: (a) => JSON.stringify(a.granted ? { granted: true, path: a.path ?? '', writable: !!a.writable } : { granted: false }),
  plan: (a) => JSON.stringify(a.approved ? { approved: true, mode: a.mode ?? 'interactive' } : { approved: false, feedback: a.feedback ?? '' }),
};

// Session socket answer types for each prompt kind.
export const ANSWER_TYPES = {
  approval: 'approval',
  directory_response: 'directory',
  plan_response: 'plan',
  question_response: 'question',
};

function parseObject(text) {
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

export class Prompts {
  constructor(ctx) {
    this.ctx = ctx;
    this.waiting = new Map(); // inbox item id -> { sessionId, kind, resolve, reject }
  }

  // Files the prompt in the inbox and waits until the socket or the inbox answers it.
  ask(sessionId, kind, item, signal) {
    const state = this.ctx.state;
    const session = findIn(state, 'sessions', sessionId);
    const id = nextId(state, 'inbox', 'inbox_');
    state.inbox.push({
      id,
      session_id: sessionId,
      kind,
      state: 'pending',
      resolution: null,
      inbox: 'default',
      created_at: nowSeconds(),
      resolved_at: null,
      title: '',
      body: '',
      options: [],
      allow_text: true,
      multi: false,
      header: '',
      questions: [],
      data: {},
      session_title: session?.title ?? '',
      ...item,
    });
    return new Promise((resolve, reject) => {
      const entry = { sessionId, kind, resolve, reject };
      this.waiting.set(id, entry);
      signal.addEventListener('abort', () => {
        if (this.waiting.delete(id)) {
          this.markResolved(id, 'cancelled', 'cancelled');
          reject(signal.reason);
        }
      }, { once: true });
    });
  }

  // A socket answer goes to the oldest waiting prompt of its kind in that session.
  answerFromSocket(sessionId, kind, answer) {
    for (const [id, entry] of this.waiting) {
      if (entry.sessionId === sessionId && entry.kind === kind) {
        this.waiting.delete(id);
        this.markResolved(id, TO_RESOLUTION[kind](answer));
        entry.resolve(answer);
        return true;
      }
    }
    return false;
  }

  // Returns false when nothing waits on the item (it is then only marked resolved).
  answerFromInbox(itemId, resolution) {
    const entry = this.waiting.get(itemId);
    this.markResolved(itemId, resolution);
    if (!entry) return false;
    this.waiting.delete(itemId);
    entry.resolve(FROM_RESOLUTION[entry.kind](resolution));
    return true;
  }

  markResolved(itemId, resolution, stateWord = 'resolved') {
    const item = findIn(this.ctx.state, 'inbox', itemId);
    if (!item) return;
    item.state = stateWord;
    item.resolution = resolution;
    item.resolved_at = nowSeconds();
  }

  clear() {
    for (const entry of this.waiting.values()) entry.reject(new Error('reset'));
    this.waiting.clear();
  }
}
