import type { View } from '../shell/view';

export interface SessionActions {
  onOpenSession: (id: string, workspace: string | null, agent?: string) => void;
  onRename: (id: string, title: string) => void;
  onPin: (id: string, pinned: boolean) => void;
  onArchive: (id: string, archived: boolean) => void;
  onDelete: (id: string) => void;
}

export type ShowView = (view: Exclude<View, 'session' | 'persona'>, arg?: string) => void;
