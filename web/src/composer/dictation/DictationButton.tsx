import { useText } from '../composerText';
import { noticesCatalog } from '../../i18n/feature/noticesCatalog';
import { useI18n } from '../../i18n/useI18n';
import { Icon } from '../../shared/icons/Icon';
import type { Activity } from './useDictation';

export function DictationButton({
  recording,
  ready,
  activity,
  onPress,
}: {
  recording: boolean;
  ready: boolean;
  activity: Activity;
  onPress: () => void;
}) {
  const t = useText();
  const ta = noticesCatalog.useFeatureI18n();
  const title =
    activity === 'transcribing'
      ? ta('voice.transcribing')
      : activity === 'starting'
        ? ta('voice.starting')
        : recording
          ? t('composer.stopAndTranscribe')
          : ready
            ? t('composer.startLocalDictation')
            : t('composer.configureVoiceInput');
  const label = recording
    ? t('composer.stopDictation')
    : ready
      ? t('composer.startDictation')
      : t('composer.configureVoiceInput');
  return (
    <button
      type="button"
      className={`icon-button mic-button${!ready && !recording ? ' dim' : ''}${recording ? ' recording' : ''}`}
      title={title}
      aria-label={label}
      disabled={activity !== null}
      onClick={onPress}
    >
      <Icon name={recording ? 'stop' : 'mic'} size={16} />
    </button>
  );
}
