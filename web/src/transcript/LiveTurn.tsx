import { conversationCatalog } from '../i18n/feature/conversationCatalog';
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

const PROMPTS = new Set(['approval', 'dirreq', 'planreq', 'question']);

/** A prompt card waits in the composer: the turn waits for the user, not the other way round. */
export const waitsForUser = (items: TranscriptItem[]) =>
  items.some((i) => PROMPTS.has(i.kind) && (i as { resolved?: unknown }).resolved === undefined);

/** What shows below the transcript while a turn is live. */
export function LiveTurn({ items, running, compacting, streamingText, streamingReasoning, placement }: Props) {
  const t = conversationCatalog.useFeatureI18n();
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
      {waiting && (
        <div className="status-line waiting" data-waiting={waitsForUser(items) ? 'user' : 'agent'}>
          {t(waitsForUser(items) ? 'status.waitingForYou' : 'status.waiting')}
        </div>
      )}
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
