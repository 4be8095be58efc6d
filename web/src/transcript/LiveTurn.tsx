import { catalogB } from '../i18n/feature/catalogB';
import { MarkdownView } from '../shared/markdown/MarkdownView';
import { lastNonNotice, type Placement } from './streamPlacement';
import { ThinkingToggle } from './ThinkingToggle';
import type { TranscriptItem } from './types';

interface Props {
  items: TranscriptItem[];
  running: boolean;
  compacting: boolean;
  streamingText: string;
  streamingReasoning: string;
  placement: Placement;
}

/** What shows below the transcript while a turn is live. */
export function LiveTurn({ items, running, compacting, streamingText, streamingReasoning, placement }: Props) {
  const t = catalogB.useFeatureI18n();
  const waiting =
    running &&
    !compacting &&
    !streamingReasoning &&
    (!streamingText || placement === 'hold') &&
    lastNonNotice(items)?.kind !== 'assistant';
  return (
    <>
      {running && streamingReasoning && !streamingText && <ThinkingToggle text={streamingReasoning} live />}
      {running && compacting && <div className="status-line">{t('status.compacting')}</div>}
      {waiting && <div className="status-line waiting">{t('status.waiting')}</div>}
      {placement === 'answer' && (
        <div className="bubble assistant live" data-kind="live-answer">
          <div className="bubble-label">{t('transcript.assistant')}</div>
          <MarkdownView text={streamingText} />
          <span className="cursor">▍</span>
        </div>
      )}
    </>
  );
}
