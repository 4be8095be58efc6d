/**
 * Composer, folder gate and start panel.
 *
 * <Composer
 *   sessionId={string} workspace={string | undefined}   // undefined for the chat agent
 *   mode={string} model={string} models={string[]} modelLabels={Record<string,string>}
 *   running={boolean} connected={boolean} modelReady={boolean}
 *   unattended={boolean} onUnattendedChange={(on) => …}  // omit for the chat agent
 *   usage={UsageTotals} contextWindow={number | undefined} contextBar={boolean}
 *   placeholder={string?} prefill={{text, attachments?, nonce} | undefined} resetKey={sessionId}
 *   approvalSlot={<PromptSlot …/>}
 *   onSend={(text, attachments, skill?) => …} onInterrupt={() => …}
 *   onModeChange={(mode) => …} onModelChange={(id) => …}
 *   onConnectModel={() => …} onConfigureVoiceInput={() => …}
 * />
 * <FolderGate create={boolean} onChoose={(path, branch) => …} onCancel={() => …} />
 * <StartPanel sessionId={string} onOpenAccess={() => …} onPrefill={(text) => …} />
 */
import './composer.css';
export { Composer, type ComposerProps } from './Composer';
export { FolderGate } from './gate/FolderGate';
export { StartPanel } from './start/StartPanel';
export type { Attachment } from '../shared/attachment';
export type { UsageTotals, UsageRecord as ModelUsage } from '../shared/usage/tokens';
