import { noticesCatalog } from '../../i18n/feature/noticesCatalog';
import { useText } from '../composerText';
import { clockText } from './dictationText';
import type { Activity } from './useDictation';

/** Tells a screen reader what dictation is doing: listening and for how long, starting, transcribing. */
export function DictationStatus({
  recording,
  elapsed,
  activity,
}: {
  recording: boolean;
  elapsed: number;
  activity: Activity;
}) {
  const t = useText();
  const ta = noticesCatalog.useFeatureI18n();
  const text = recording
    ? t('composer.listeningAt', { time: clockText(elapsed) })
    : activity === 'transcribing'
      ? ta('voice.transcribing')
      : activity === 'starting'
        ? ta('voice.starting')
        : '';
  return (
    <div className="visually-hidden" aria-live="polite">
      {text}
    </div>
  );
}
