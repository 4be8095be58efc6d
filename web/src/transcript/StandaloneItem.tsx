import { memo } from 'react';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { MarkdownView } from '../shared/markdown/MarkdownView';
import { AssistantBubble, UserBubble } from './Bubbles';
import { ConnectorCard } from './ConnectorCard';
import { DeliveryMark } from './DeliveryMark';
import { QuestionRecord } from './QuestionRecord';
import type { TranscriptItem } from './types';

interface Props {
  item: TranscriptItem;
  showRetry: boolean;
  onRetry: () => void;
  onUndoMemory: (id: number, previous?: string) => void;
  onResend?: (sendId: string) => void;
}

export const StandaloneItem = memo(function StandaloneItem({
  item,
  showRetry,
  onRetry,
  onUndoMemory,
  onResend,
}: Props) {
  const t = workspaceCatalog.useFeatureI18n();
  switch (item.kind) {
    case 'user':
      return <UserBubble item={item} onResend={item.sendId && onResend ? () => onResend(item.sendId!) : undefined} />;
    case 'assistant':
      return <AssistantBubble item={item} />;
    case 'connector':
      return <ConnectorCard source={item.source} />;
    case 'notice':
      return (
        <div className={`notice-line ${item.tone}`} data-kind="notice">
          <span>{item.text}</span>
          {showRetry && (
            <button type="button" className="retry-button" onClick={onRetry}>
              {t('transcript.retry')}
            </button>
          )}
        </div>
      );
    case 'memory': {
      const restored = item.previous !== undefined;
      const head = item.undone
        ? t(restored ? 'transcript.memoryRestored' : 'transcript.memoryForgotten')
        : t(restored ? 'transcript.memoryUpdated' : 'transcript.memoryRemember');
      return (
        <div className="notice-line info memory" data-kind="memory">
          <span>
            {head}
            {!item.undone && item.text ? ` — ${item.text}` : ''}
          </span>
          {!item.undone && (
            <button type="button" className="link-button" onClick={() => onUndoMemory(item.id, item.previous)}>
              {t('transcript.undo')}
            </button>
          )}
        </div>
      );
    }
    case 'dirreq':
      return (
        <div className="notice-line info" data-kind="dirreq">
          {item.resolved === 'granted' ? `✓ ${t('transcript.folderGranted')}` : `✕ ${t('transcript.folderDeclined')}`}
          {item.path && <code> {item.path}</code>}
          <DeliveryMark delivery={item.delivery} />
        </div>
      );
    case 'planreq':
      return (
        <div className="bubble assistant" data-kind="planreq">
          <div className="bubble-label">{t('transcript.proposedPlan')}</div>
          <MarkdownView text={item.plan} />
          <div className="plan-outcome">
            {item.resolved === 'approved' ? `✓ ${t('transcript.planApproved')}` : `✕ ${t('transcript.planFeedback')}`}
          </div>
          <DeliveryMark delivery={item.delivery} />
        </div>
      );
    case 'question':
      return item.resolved === undefined ? null : <QuestionRecord item={item} />;
    default:
      return null;
  }
});
