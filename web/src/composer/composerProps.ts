import type { ReactNode } from 'react';
import type { Attachment } from '../shared/attachment';
import type { UsageTotals } from '../shared/usage/tokens';

export interface Prefill {
  text: string;
  attachments?: Attachment[];
  nonce: string | number;
}

export interface ComposerProps {
  sessionId: string;
  workspace?: string;
  mode: string;
  model: string;
  models: string[];
  modelLabels: Record<string, string>;
  running: boolean;
  connected: boolean;
  modelReady: boolean;
  unattended: boolean;
  onUnattendedChange?: (on: boolean) => void;
  usage: UsageTotals;
  contextWindow?: number;
  contextBar: boolean;
  placeholder?: string;
  prefill?: Prefill;
  resetKey: string;
  approvalSlot?: ReactNode;
  onSend: (text: string, attachments: Attachment[], skill?: string) => void;
  onInterrupt: () => void;
  onModeChange: (mode: string) => void;
  onModelChange: (model: string) => void;
  onConnectModel: () => void;
  onConfigureVoiceInput: () => void;
}
