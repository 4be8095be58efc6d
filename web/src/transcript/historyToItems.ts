import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import type { Attachment, TranscriptItem } from './types';

type Msg = Record<string, any>;

const isText = (v: unknown): v is string => typeof v === 'string';
const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';

export function parseArgs(text: unknown): Record<string, any> {
  if (!isText(text) || text === '') return {};
  try {
    const value = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

function userContent(content: unknown, locale: string): { text: string; attachments: Attachment[] } {
  if (isText(content)) return { text: content, attachments: [] };
  if (!Array.isArray(content)) return { text: '', attachments: [] };
  const texts: string[] = [];
  const attachments: Attachment[] = [];
  for (const part of content) {
    if (part?.type === 'text' && nonEmpty(part.text)) texts.push(part.text);
    const url = part?.type === 'image_url' ? part.image_url?.url : undefined;
    if (isText(url) && url.startsWith('data:image/')) {
      const mime = url.slice(5, url.indexOf(';') > 0 ? url.indexOf(';') : undefined);
      attachments.push({
        kind: 'image',
        name: noticesCatalog.translate(locale, 'attachment.image'),
        mime,
        data_url: url,
      });
    }
  }
  return { text: texts.join('\n\n'), attachments };
}

const MODEL_SWITCH = /^Model switched to (.+?)( — earlier images can't be read by this model)?\.?$/i;

function historyNotice(m: Msg, locale: string): TranscriptItem {
  const t = (key: Parameters<typeof noticesCatalog.translate>[1], values?: Record<string, unknown>) =>
    noticesCatalog.translate(locale, key, values);
  switch (m.kind) {
    case 'interrupted':
      return { kind: 'notice', tone: 'warn', text: t('notice.interrupted') };
    case 'model_switch': {
      const match = isText(m.text) ? MODEL_SWITCH.exec(m.text) : null;
      if (!match) return { kind: 'notice', tone: 'info', text: t('notice.modelSwitched') };
      const key = match[2] ? 'notice.modelSwitchedVision' : 'notice.modelSwitchedTo';
      return { kind: 'notice', tone: 'info', text: t(key, { model: match[1] }) };
    }
    case 'compacted':
      return { kind: 'notice', tone: 'info', text: t('notice.contextCompacted') };
    default: {
      const detail = nonEmpty(m.text) ? m.text : t('notice.unknown');
      return { kind: 'notice', tone: 'warn', text: t('notice.error', { detail }), retriable: true };
    }
  }
}

/** Stored session messages as transcript items; tools read from history always finished well. */
export function historyToItems(messages: unknown[], locale: string): TranscriptItem[] {
  const list = (Array.isArray(messages) ? messages : []).filter((m): m is Msg => Boolean(m) && typeof m === 'object');
  const results = new Map<string, { preview: string; hidden?: number }>();
  for (const m of list) {
    if (m.role !== 'tool' || !isText(m.tool_call_id)) continue;
    const hidden = m._display?.hidden_by_filters;
    results.set(m.tool_call_id, {
      preview: isText(m.content) ? m.content : JSON.stringify(m.content ?? null),
      hidden: typeof hidden === 'number' && hidden > 0 ? hidden : undefined,
    });
  }
  const items: TranscriptItem[] = [];
  for (const m of list) {
    if (m.role === 'user' && m.source && typeof m.source === 'object' && nonEmpty(m.source.connector)) {
      items.push({ kind: 'connector', source: m.source });
    } else if (m.role === 'user') {
      const { text, attachments } = userContent(m.content, locale);
      const shown = nonEmpty(m._display) ? m._display : text;
      if (!shown && attachments.length === 0) continue;
      items.push({
        kind: 'user',
        text: shown,
        ...(attachments.length ? { attachments } : {}),
        ...(typeof m.ts === 'number' ? { ts: m.ts } : {}),
      });
    } else if (m.role === 'assistant') {
      if (nonEmpty(m.content) || nonEmpty(m.reasoning)) {
        items.push({
          kind: 'assistant',
          text: isText(m.content) ? m.content : '',
          ...(typeof m.ts === 'number' ? { ts: m.ts } : {}),
          ...(nonEmpty(m.reasoning) ? { reasoning: m.reasoning } : {}),
        });
      }
      for (const call of Array.isArray(m.tool_calls) ? m.tool_calls : []) {
        const result = results.get(call?.id);
        items.push({
          kind: 'tool',
          id: String(call?.id ?? ''),
          name: String(call?.function?.name ?? ''),
          args: parseArgs(call?.function?.arguments),
          status: 'ok',
          ...(result ? { preview: result.preview } : {}),
          ...(result?.hidden ? { hidden: result.hidden } : {}),
        });
      }
    } else if (m.role === 'notice') {
      items.push(historyNotice(m, locale));
    }
  }
  return items;
}
