import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import type { ServerMessage } from '../api/session';
import { addUsage } from './usage';
import { normalizePlan } from './planList';
import type { ConversationState } from './conversationState';
import { RUNNING, type TranscriptItem } from './types';

export interface LiveContext {
  locale: string;
  unattended: boolean;
  newId: () => string;
  /** Unix seconds. */
  now: () => number;
}

/** What the shell does beyond the transcript. */
export type LiveEffect =
  | { kind: 'ready'; model?: string; mode?: string; trust?: Record<string, any>; workspace?: string }
  | { kind: 'model'; model: string }
  | { kind: 'railRefresh' }
  | { kind: 'memoryChanged' }
  | { kind: 'turnDone' };

const ARTIFACT_TOOLS = new Set(['write_file', 'apply_patch', 'apply_unified_diff', 'replace_in_file']);
export const touchesArtifacts = (name: string) => name.startsWith('browser_') || ARTIFACT_TOOLS.has(name);

const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';
const isObject = (v: unknown): v is Record<string, any> => Boolean(v) && typeof v === 'object' && !Array.isArray(v);

type Handler = (
  s: ConversationState,
  data: Record<string, any>,
  ctx: LiveContext,
  fx: LiveEffect[],
) => ConversationState;

const notice = (
  ctx: LiveContext,
  tone: 'info' | 'warn',
  key: Parameters<typeof conversationCatalog.translate>[1],
  values?: Record<string, unknown>,
  retriable = false,
): TranscriptItem => ({
  kind: 'notice',
  tone,
  text: conversationCatalog.translate(ctx.locale, key, values),
  ...(retriable ? { retriable: true } : {}),
});

const append = (s: ConversationState, item: TranscriptItem): ConversationState => ({ ...s, items: [...s.items, item] });

function flush(s: ConversationState, ctx: LiveContext): ConversationState {
  if (!s.streamingText && !s.streamingReasoning) return s;
  const item: TranscriptItem = {
    kind: 'assistant',
    text: s.streamingText,
    ts: ctx.now(),
    ...(s.streamingReasoning ? { reasoning: s.streamingReasoning } : {}),
  };
  return { ...append(s, item), streamingText: '', streamingReasoning: '' };
}

/**
 * The oldest running tool of that name: the server finishes calls of one name in the order it
 * proposed them, so first in, first out keeps each status and preview with its own call.
 */
export function runningToolIndex(items: TranscriptItem[], name: string): number {
  return items.findIndex((i) => i.kind === 'tool' && i.name === name && i.status === RUNNING);
}

const HANDLERS: Record<string, Handler> = {
  ready: (s, d, _ctx, fx) => {
    fx.push({
      kind: 'ready',
      ...(nonEmpty(d.model) ? { model: d.model } : {}),
      ...(nonEmpty(d.mode) ? { mode: d.mode } : {}),
      ...(isObject(d.command_trust) && d.command_trust.required === true ? { trust: d.command_trust } : {}),
      ...(nonEmpty(d.workspace) ? { workspace: d.workspace } : {}),
    });
    return s;
  },
  turn_start: (s, d, ctx) => {
    const next = { ...s, running: true, streamingText: '', streamingReasoning: '' };
    const last = s.items[s.items.length - 1];
    if (isObject(d.source) && nonEmpty(d.source.connector)) {
      const same = last?.kind === 'connector' && last.source.ts === d.source.ts && last.source.text === d.source.text;
      return same ? next : append(next, { kind: 'connector', source: d.source as any });
    }
    if (!nonEmpty(d.input)) return next;
    const text = nonEmpty(d.display) ? d.display : d.input;
    if (last?.kind === 'user' && last.text === text) return next;
    return append(next, { kind: 'user', text, ts: ctx.now() });
  },
  assistant_delta: (s, d) => ({ ...s, streamingText: s.streamingText + (typeof d.text === 'string' ? d.text : '') }),
  reasoning_delta: (s, d) => ({
    ...s,
    streamingReasoning: s.streamingReasoning + (typeof d.text === 'string' ? d.text : ''),
  }),
  assistant_message: (s, d, ctx) => {
    let next = d.usage ? { ...s, usage: addUsage(s.usage, d.usage) } : s;
    const reasoning = nonEmpty(d.reasoning) ? d.reasoning : s.streamingReasoning;
    const text = typeof d.text === 'string' ? d.text : '';
    if (text || reasoning) {
      next = append(next, { kind: 'assistant', text, ts: ctx.now(), ...(reasoning ? { reasoning } : {}) });
    }
    return { ...next, streamingText: '', streamingReasoning: '' };
  },
  tool_proposed: (s, d, ctx) => {
    const args = isObject(d.arguments) ? d.arguments : {};
    const todos = args.todos ?? args.items;
    const next = d.name === 'todo_write' && todos !== undefined ? { ...s, plan: normalizePlan(todos) } : s;
    return append(next, { kind: 'tool', id: ctx.newId(), name: String(d.name ?? ''), args, status: RUNNING });
  },
  permission_required: (s, d, ctx) =>
    ctx.unattended
      ? s
      : append(s, {
          kind: 'approval',
          name: String(d.name ?? ''),
          args: isObject(d.arguments) ? d.arguments : {},
          reason: typeof d.reason === 'string' ? d.reason : '',
          category: typeof d.category === 'string' ? d.category : '',
          ...(nonEmpty(d.standing_target) ? { standingTarget: d.standing_target } : {}),
        }),
  directory_requested: (s, d, ctx) =>
    ctx.unattended
      ? s
      : append(s, {
          kind: 'dirreq',
          reason: typeof d.reason === 'string' ? d.reason : '',
          path: typeof d.path === 'string' ? d.path : '',
          writable: Boolean(d.writable),
        }),
  plan_proposed: (s, d, ctx) =>
    ctx.unattended ? s : append(s, { kind: 'planreq', plan: typeof d.plan === 'string' ? d.plan : '' }),
  question_requested: (s, d) =>
    append(s, {
      kind: 'question',
      question: typeof d.question === 'string' ? d.question : '',
      options: Array.isArray(d.options) ? d.options : [],
      allow_text: d.allow_text !== false,
      multi: Boolean(d.multi),
      header: typeof d.header === 'string' ? d.header : '',
      questions: Array.isArray(d.questions) ? d.questions : [],
    }),
  tool_finished: (s, d, _ctx, fx) => {
    const name = String(d.name ?? '');
    if (touchesArtifacts(name)) fx.push({ kind: 'railRefresh' });
    const index = runningToolIndex(s.items, name);
    if (index < 0) return s;
    const tool = s.items[index] as Extract<TranscriptItem, { kind: 'tool' }>;
    const preview = nonEmpty(d.result_preview) ? d.result_preview : nonEmpty(d.reason) ? d.reason : undefined;
    const hidden = d.display?.hidden_by_filters;
    const items = s.items.slice();
    items[index] = {
      ...tool,
      status: nonEmpty(d.status) ? d.status : 'ok',
      ...(preview !== undefined ? { preview } : {}),
      ...(typeof hidden === 'number' && hidden > 0 ? { hidden } : {}),
      ...(nonEmpty(d.standing_rule) ? { standingRule: d.standing_rule } : {}),
    };
    return { ...s, items };
  },
  turn_end: (s, d, ctx) =>
    d.status === 'max_iterations_exceeded' ? append(s, notice(ctx, 'warn', 'notice.maxIterations')) : s,
  model_changed: (s, d, ctx, fx) => {
    if (nonEmpty(d.model)) fx.push({ kind: 'model', model: d.model });
    return append(
      s,
      nonEmpty(d.model)
        ? notice(ctx, 'info', 'notice.modelSwitchedTo', { model: d.model })
        : notice(ctx, 'info', 'notice.modelSwitched'),
    );
  },
  memory_saved: (s, d, _ctx, fx) => {
    fx.push({ kind: 'memoryChanged' });
    const text = nonEmpty(d.summary) ? d.summary : nonEmpty(d.content) ? d.content : '';
    return append(s, {
      kind: 'memory',
      id: Number(d.id),
      text,
      ...(typeof d.previous === 'string' ? { previous: d.previous } : {}),
    });
  },
  compacting: (s) => ({ ...s, compacting: true }),
  compacted: (s, _d, ctx) => append(s, notice(ctx, 'info', 'notice.contextCompacted')),
  interrupted: (s, _d, ctx) => append(flush(s, ctx), notice(ctx, 'warn', 'notice.interrupted')),
  error: (s, d, ctx) => {
    const error = nonEmpty(d.error) ? d.error : conversationCatalog.translate(ctx.locale, 'notice.unknown');
    return append(flush(s, ctx), notice(ctx, 'warn', 'notice.error', { error }, true));
  },
  input_rejected: (s, _d, ctx) => append(s, notice(ctx, 'warn', 'notice.rejected')),
  turn_done: (s, _d, _ctx, fx) => {
    fx.push({ kind: 'railRefresh' }, { kind: 'turnDone' });
    return { ...s, running: false };
  },
};

/** Applies one session-socket message; returns the new state and what the shell must do. */
export function applyServerMessage(
  state: ConversationState,
  message: ServerMessage,
  ctx: LiveContext,
): { state: ConversationState; effects: LiveEffect[] } {
  const effects: LiveEffect[] = [];
  const base = message.type === 'compacting' || !state.compacting ? state : { ...state, compacting: false };
  const handler = Object.hasOwn(HANDLERS, message.type) ? HANDLERS[message.type] : null;
  if (!handler) return { state: base, effects };
  return { state: handler(base, message.data ?? {}, ctx, effects), effects };
}
