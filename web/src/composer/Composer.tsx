import { useCallback, useRef } from 'react';
import { useText } from './composerText';
import { AttachmentChips } from './attachments/AttachmentChips';
import { useAttachments } from './attachments/useAttachments';
import { useFileDrop } from './attachments/useFileDrop';
import type { ComposerProps } from './composerProps';
import { ComposerControls } from './ComposerControls';
import { ComposerNotices } from './ComposerNotices';
import { appendTranscript } from './dictation/dictationText';
import { DictationStatus } from './dictation/DictationStatus';
import { useDictation } from './dictation/useDictation';
import { SkillChooser } from './skills/SkillChooser';
import { messageText } from './skills/skillText';
import { useSkillChooser } from './skills/useSkillChooser';
import { useAutoHeight } from './useAutoHeight';
import { useDraft } from './useDraft';

export type { ComposerProps, Prefill } from './composerProps';

export function Composer(props: ComposerProps) {
  const t = useText();
  const input = useRef<HTMLTextAreaElement>(null);
  const files = useAttachments();
  const draft = useDraft(props.prefill, props.resetKey, files, input);
  const { text, skill } = draft;
  const chooser = useSkillChooser(text, skill, props.sessionId, props.workspace);
  const drop = useFileDrop((dropped) => void files.addFiles(dropped));
  useAutoHeight(input, text);

  const { setText } = draft;
  const dictation = useDictation({
    onTranscript: useCallback(
      (spoken: string) => {
        setText((current) => appendTranscript(current, spoken));
        input.current?.focus();
      },
      [setText],
    ),
    onConfigure: props.onConfigureVoiceInput,
  });
  const busyVoice = dictation.recording || dictation.activity !== null;

  const send = () => {
    if (chooser.open) return;
    const message = messageText(text, skill);
    if (!message && files.attachments.length === 0 && !skill) return;
    if (props.running || busyVoice) return;
    if (!props.modelReady) {
      props.onConnectModel();
      return;
    }
    props.onSend(message, files.attachments, skill?.name);
    draft.clear();
    files.clear();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (chooser.onKey(e, draft.choose, () => draft.change(''))) return;
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };

  const onPaste = (e: React.ClipboardEvent) => {
    const images = Array.from(e.clipboardData.files).filter((f) => f.type.startsWith('image/'));
    if (images.length === 0) return;
    e.preventDefault();
    void files.addFiles(images);
  };

  return (
    <div
      className={`composer${drop.dragging ? ' dragging' : ''}`}
      data-testid="composer"
      data-pending-files={files.pending}
      {...drop.handlers}
    >
      {props.approvalSlot}
      <ComposerNotices error={dictation.error} notice={files.notice} onDismiss={files.dismissNotice} />
      <AttachmentChips attachments={files.attachments} onRemove={files.remove} />
      <div className="composer-box">
        {chooser.open && (
          <SkillChooser
            matches={chooser.matches}
            highlight={chooser.highlight}
            onHighlight={chooser.setHighlight}
            onChoose={draft.choose}
          />
        )}
        <textarea
          ref={input}
          className="composer-input"
          rows={1}
          value={text}
          placeholder={props.placeholder || t('composer.placeholder')}
          onChange={(e) => draft.change(e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <ComposerControls
          composer={props}
          dictation={dictation}
          onFiles={(picked) => void files.addFiles(picked)}
          canSend={props.connected && !busyVoice}
          hasContent={text.trim() !== '' || files.attachments.length > 0 || skill !== null}
          onSend={send}
        />
      </div>
      <DictationStatus recording={dictation.recording} elapsed={dictation.elapsed} activity={dictation.activity} />
    </div>
  );
}
