import { useMemo, useRef, type ReactNode } from 'react';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import type { ConversationState } from './conversationState';
import { groupItems, retryNoticeIndex } from './grouping';
import { LiveTurn } from './LiveTurn';
import { StandaloneItem } from './StandaloneItem';
import { StepGroup } from './StepGroup';
import { streamPlacement } from './streamPlacement';
import { useFollowBottom } from './useFollowBottom';
import './transcript.css';

interface Props {
  state: ConversationState;
  sessionId: string;
  followKey: number;
  onRetry: () => void;
  onUndoMemory: (id: number, previous?: string) => void;
  onResend?: (sendId: string) => void;
  empty?: ReactNode;
}

export function TranscriptView({ state, sessionId, followKey, onRetry, onUndoMemory, onResend, empty }: Props) {
  const t = conversationCatalog.useFeatureI18n();
  const { items, running, streamingText } = state;
  const { ref, onScroll, atBottom, pin } = useFollowBottom([items, streamingText], `${sessionId}:${followKey}`);
  // Stable handlers, so that items that did not change are not drawn again with every streamed word.
  const handlers = useRef({ onRetry, onUndoMemory, onResend });
  handlers.current = { onRetry, onUndoMemory, onResend };
  const stable = useMemo(
    () => ({
      onRetry: () => handlers.current.onRetry(),
      onUndoMemory: (id: number, previous?: string) => handlers.current.onUndoMemory(id, previous),
      onResend: (sendId: string) => handlers.current.onResend?.(sendId),
    }),
    [],
  );
  const blocks = groupItems(items, running);
  const placement = streamPlacement(streamingText, items, running);
  const retryAt = running ? -1 : retryNoticeIndex(items);
  const lastSteps = blocks.reduce((last, b, i) => (b.kind === 'steps' ? i : last), -1);
  return (
    <div className="transcript-wrap" data-at-bottom={atBottom}>
      <div className="conversation transcript" data-testid="conversation" ref={ref} onScroll={onScroll}>
        {items.length === 0 && !streamingText && empty}
        {blocks.map((block, i) =>
          block.kind === 'steps' ? (
            <StepGroup
              key={`g${block.first}`}
              items={block.items}
              live={block.live}
              streamingText={block.live && i === lastSteps && placement === 'quiet' ? streamingText : undefined}
            />
          ) : (
            <StandaloneItem
              key={`i${block.index}`}
              item={block.item}
              showRetry={block.index === retryAt}
              onRetry={stable.onRetry}
              onUndoMemory={stable.onUndoMemory}
              onResend={stable.onResend}
            />
          ),
        )}
        <LiveTurn
          items={items}
          running={running}
          compacting={state.compacting}
          streamingText={streamingText}
          streamingReasoning={state.streamingReasoning}
          placement={placement}
        />
      </div>
      {!atBottom && (running || streamingText) && (
        <button type="button" className="jump-latest" onClick={pin}>
          {t('transcript.jumpLatest')}
        </button>
      )}
    </div>
  );
}
