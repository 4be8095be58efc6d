import { useText } from './composerText';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import { useI18n } from '../i18n/useI18n';
import { AttachMenu } from './attachments/AttachMenu';
import { AttachmentChips } from './attachments/AttachmentChips';
import type { Attachment } from '../shared/attachment';
import { useAttachments } from './attachments/useAttachments';
import { DictationButton } from './dictation/DictationButton';
import { appendTranscript, clockText } from './dictation/dictationText';
import { LevelRow } from './dictation/LevelRow';
import { useDictation } from './dictation/useDictation';
import { ModeMenu } from './menus/ModeMenu';
import { ModelMenu } from './menus/ModelMenu';
import { SkillChooser } from './skills/SkillChooser';
import { chooserQuery, keepsSkill, matchingSkills, messageText, type Skill } from './skills/skillText';
import { useSkillList } from './skills/useSkillList';
import { UsageChip } from './usage/UsageChip';
import type { UsageTotals } from '../shared/usage/tokens';
import { Icon } from '../shared/icons/Icon';
import { useLatest } from '../shared/useLatest';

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

const MAX_LINES = 4;

export function Composer(props: ComposerProps) {
  const t = useText();
  const ta = noticesCatalog.useFeatureI18n();
  const [text, setText] = useState('');
  const [skill, setSkill] = useState<Skill | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [dragging, setDragging] = useState(false);
  const input = useRef<HTMLTextAreaElement>(null);
  const files = useAttachments();

  const query = chooserQuery(text, skill, props.sessionId);
  const skills = useSkillList(query !== null, props.sessionId, props.workspace);
  const matches = skills === null || query === null ? null : matchingSkills(skills, query);

  const dictation = useDictation({
    onTranscript: useCallback((spoken: string) => {
      setText((current) => appendTranscript(current, spoken));
      input.current?.focus();
    }, []),
    onConfigure: props.onConfigureVoiceInput,
  });
  const busyVoice = dictation.recording || dictation.activity !== null;

  const changeText = (next: string) => {
    setText(next);
    if (skill && !keepsSkill(next, skill)) setSkill(null);
  };

  const chooserClosed = query === null;
  useEffect(() => {
    if (chooserClosed) setHighlight(0);
  }, [chooserClosed]);

  const latestFiles = useLatest(files);

  const lastNonce = useRef<unknown>(undefined);
  useEffect(() => {
    const p = props.prefill;
    if (!p || p.nonce === lastNonce.current) return;
    lastNonce.current = p.nonce;
    setText(p.text);
    setSkill(null);
    if (p.attachments?.length) latestFiles.current.merge(p.attachments);
    input.current?.focus();
  }, [props.prefill, latestFiles]);

  const firstReset = useRef(true);
  useEffect(() => {
    if (firstReset.current) {
      firstReset.current = false;
      return;
    }
    setText('');
    setSkill(null);
    latestFiles.current.clear();
  }, [props.resetKey, latestFiles]);

  useLayoutEffect(() => {
    const box = input.current;
    if (!box) return;
    const line = Math.max(24, parseFloat(getComputedStyle(box).lineHeight) || 24);
    box.style.height = 'auto';
    box.style.height = `${Math.min(box.scrollHeight, line * MAX_LINES)}px`;
    box.style.overflowY = box.scrollHeight > line * MAX_LINES ? 'auto' : 'hidden';
  }, [text]);

  const choose = (chosen: Skill) => {
    setSkill(chosen);
    setText(`/${chosen.name} `);
    input.current?.focus();
  };

  const send = () => {
    if (query !== null) return;
    const message = messageText(text, skill);
    if (!message && files.attachments.length === 0 && !skill) return;
    if (props.running || busyVoice) return;
    if (!props.modelReady) {
      props.onConnectModel();
      return;
    }
    props.onSend(message, files.attachments, skill?.name);
    setText('');
    setSkill(null);
    files.clear();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (query !== null) {
      const rows = matches?.length ?? 0;
      if (e.key === 'ArrowDown' && rows > 0) {
        e.preventDefault();
        setHighlight((h) => Math.min(rows - 1, h + 1));
      } else if (e.key === 'ArrowUp' && rows > 0) {
        e.preventDefault();
        setHighlight((h) => Math.max(0, h - 1));
      } else if (e.key === 'Escape') {
        e.preventDefault();
        changeText('');
      } else if (e.key === 'Enter' && !e.shiftKey) {
        e.preventDefault();
        const row = matches?.[Math.min(highlight, rows - 1)];
        if (row) choose(row);
      }
      return;
    }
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

  const canSend = props.connected && !busyVoice;
  const hasContent = text.trim() !== '' || files.attachments.length > 0 || skill !== null;
  const liveText = dictation.recording
    ? t('composer.listeningAt', { time: clockText(dictation.elapsed) })
    : dictation.activity === 'transcribing'
      ? ta('voice.transcribing')
      : dictation.activity === 'starting'
        ? ta('voice.starting')
        : '';

  return (
    <div
      className={`composer${dragging ? ' dragging' : ''}`}
      data-testid="composer"
      data-pending-files={files.pending}
      onDragOver={(e) => {
        if (!e.dataTransfer.types.includes('Files')) return;
        e.preventDefault();
        setDragging(true);
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={(e) => {
        if (e.dataTransfer.files.length === 0) return;
        e.preventDefault();
        setDragging(false);
        void files.addFiles(Array.from(e.dataTransfer.files));
      }}
    >
      {props.approvalSlot}
      {dictation.error && (
        <div className="composer-alert" role="alert">
          {dictation.error}
        </div>
      )}
      {files.notice && (
        <div className="composer-notice" data-testid="composer-notice">
          <span>{files.notice}</span>
          <button
            type="button"
            className="chip-remove"
            title={t('composer.dismiss')}
            aria-label={t('composer.dismiss')}
            onClick={files.dismissNotice}
          >
            <Icon name="x" size={12} />
          </button>
        </div>
      )}
      <AttachmentChips attachments={files.attachments} onRemove={files.remove} />
      <div className="composer-box">
        {query !== null && (
          <SkillChooser matches={matches} highlight={highlight} onHighlight={setHighlight} onChoose={choose} />
        )}
        <textarea
          ref={input}
          className="composer-input"
          rows={1}
          value={text}
          placeholder={props.placeholder || t('composer.placeholder')}
          onChange={(e) => changeText(e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <div className="composer-controls">
          <div className="composer-left">
            <AttachMenu onFiles={(picked) => void files.addFiles(picked)} />
            {dictation.recording ? (
              <LevelRow levels={dictation.levels} elapsed={dictation.elapsed} />
            ) : (
              props.workspace !== undefined && (
                <ModeMenu
                  mode={props.mode}
                  unattended={props.unattended}
                  onModeChange={props.onModeChange}
                  onUnattendedChange={props.onUnattendedChange}
                />
              )
            )}
            {dictation.activity === 'transcribing' && <span className="muted">{ta('voice.transcribing')}</span>}
          </div>
          <div className="composer-right">
            {!dictation.recording && (
              <UsageChip
                usage={props.usage}
                contextWindow={props.contextWindow}
                contextBar={props.contextBar}
                model={props.model}
                modelLabels={props.modelLabels}
              />
            )}
            {!dictation.recording && (
              <ModelMenu
                model={props.model}
                models={props.models}
                modelLabels={props.modelLabels}
                modelReady={props.modelReady}
                onModelChange={props.onModelChange}
                onConnectModel={props.onConnectModel}
              />
            )}
            {dictation.available && (
              <DictationButton
                recording={dictation.recording}
                ready={dictation.ready}
                activity={dictation.activity}
                onPress={dictation.press}
              />
            )}
            {props.running ? (
              <button type="button" className="button stop-button" onClick={props.onInterrupt}>
                <Icon name="stop" size={12} /> {t('composer.stop')}
              </button>
            ) : (
              <button
                type="button"
                className={`send-button${canSend && hasContent ? ' ready' : ''}`}
                aria-label={t('composer.send')}
                title={props.modelReady ? undefined : t('composer.connectToSend')}
                disabled={!canSend}
                onClick={send}
              >
                <Icon name="arrowUp" size={16} />
              </button>
            )}
          </div>
        </div>
      </div>
      <div className="visually-hidden" aria-live="polite">
        {liveText}
      </div>
    </div>
  );
}
