import type { DirRequestItem, PlanRequestItem, QuestionItem } from '../prompts/promptItems';
import type { Attachment } from '../shared/attachment';

export type { Attachment } from '../shared/attachment';
export type { UsageRecord, UsageTotals } from '../shared/usage/tokens';

export interface ConnectorSource {
  connector: string;
  channel_id?: string;
  channel_name?: string;
  sender_id?: string;
  sender_name?: string;
  ts?: number;
  text?: string;
}

export type ToolStatus = string; // "…" running, "ok", or the failure text

/** A message of the user's that has not gone out yet: waiting for the socket, or given up on. */
export type Delivery = 'queued' | 'unsent';

export interface Delivered {
  /** Names the message while it waits, so the socket's owner can report it sent or unsent. */
  sendId?: string;
  delivery?: Delivery;
}

export type TranscriptItem =
  | ({ kind: 'user'; text: string; attachments?: Attachment[]; ts?: number } & Delivered)
  | { kind: 'assistant'; text: string; reasoning?: string; ts?: number }
  | {
      kind: 'tool';
      id: string;
      name: string;
      args: Record<string, any>;
      status: ToolStatus;
      preview?: string;
      hidden?: number;
      standingRule?: string;
    }
  | ({
      kind: 'approval';
      name: string;
      args: Record<string, any>;
      reason: string;
      category: string;
      standingTarget?: string;
      resolved?: string;
    } & Delivered & { unsent?: string })
  | DirRequestItem
  | PlanRequestItem
  | QuestionItem
  | { kind: 'notice'; tone: 'info' | 'warn'; text: string; retriable?: boolean }
  | { kind: 'memory'; id: number; text: string; previous?: string; undone?: boolean }
  | { kind: 'connector'; source: ConnectorSource };

export type ItemOf<K extends TranscriptItem['kind']> = Extract<TranscriptItem, { kind: K }>;

export const RUNNING = '…';

export interface PlanEntry {
  content: string;
  status: 'pending' | 'in_progress' | 'done';
}
