import type { ReactNode } from 'react';

/** An inbox item as the agent server lists it; only the fields the cards read are named. */
export interface InboxItem {
  id: string;
  kind: string;
  title?: string;
  body?: string;
  data?: Record<string, any>;
  options?: unknown[];
  allow_text?: boolean;
  multi?: boolean;
  header?: string;
  questions?: unknown[];
  [field: string]: unknown;
}

/**
 * Sends a resolution. Returning false (or a promise of false) says it could not be sent: the
 * card then stays open and says so instead of showing the answer as given.
 */
export type OnResolve = (itemId: string, resolution: string) => boolean | void | Promise<boolean | void>;

export interface CardProps {
  item: InboxItem;
  onResolve: OnResolve;
  chip?: ReactNode;
  compact?: boolean;
}
