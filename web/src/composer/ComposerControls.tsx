import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import { Icon } from '../shared/icons/Icon';
import { AttachMenu } from './attachments/AttachMenu';
import type { ComposerProps } from './composerProps';
import { useText } from './composerText';
import { DictationButton } from './dictation/DictationButton';
import { LevelRow } from './dictation/LevelRow';
import type { useDictation } from './dictation/useDictation';
import { ModeMenu } from './menus/ModeMenu';
import { ModelMenu } from './menus/ModelMenu';
import { UsageChip } from './usage/UsageChip';

interface Props {
  composer: ComposerProps;
  dictation: ReturnType<typeof useDictation>;
  onFiles: (files: File[]) => void;
  /** The send button is live (connected, no dictation under way) and lit when there is something to send. */
  canSend: boolean;
  hasContent: boolean;
  onSend: () => void;
}

/** The row under the text box: attach and mode on the left; usage, model, dictation and send or stop on the right. */
export function ComposerControls({ composer: props, dictation, onFiles, canSend, hasContent, onSend }: Props) {
  const t = useText();
  const ta = noticesCatalog.useFeatureI18n();
  return (
    <div className="composer-controls">
      <div className="composer-left">
        <AttachMenu onFiles={onFiles} />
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
            onClick={onSend}
          >
            <Icon name="arrowUp" size={16} />
          </button>
        )}
      </div>
    </div>
  );
}
