import { useState } from 'react';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { MarkdownView } from '../shared/markdown/MarkdownView';
import type { PlanRequestItem } from './promptItems';

export function PlanCard({
  item,
  onRespond,
}: {
  item: PlanRequestItem;
  onRespond: (approved: boolean, mode?: 'interactive' | 'auto', feedback?: string) => void;
}) {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [feedback, setFeedback] = useState('');
  const sendFeedback = () => feedback.trim() && onRespond(false, undefined, feedback.trim());
  return (
    <div className="prompt-card plan-card" data-testid="plan-card">
      <div className="prompt-card-head">
        <Icon name="sparkle" size={16} /> {tb('prompt.planTitle')}
      </div>
      <div className="plan-body">
        <MarkdownView text={item.plan ?? ''} />
      </div>
      {feedbackOpen ? (
        <div className="plan-feedback">
          <input
            autoFocus
            value={feedback}
            placeholder={tb('prompt.planFeedback')}
            onChange={(e) => setFeedback(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                sendFeedback();
              }
            }}
          />
          <button type="button" className="button decision-quiet" onClick={() => setFeedbackOpen(false)}>
            {t('plan.back')}
          </button>
          <button type="button" className="button decision-primary" disabled={!feedback.trim()} onClick={sendFeedback}>
            {t('plan.sendFeedback')}
          </button>
        </div>
      ) : (
        <div className="decision-row">
          <button type="button" className="button decision-quiet" onClick={() => setFeedbackOpen(true)}>
            {t('plan.requestChanges')}
          </button>
          <span className="spacer" />
          <button type="button" className="button decision-secondary" onClick={() => onRespond(true, 'interactive')}>
            {tb('prompt.planApproveSteps')}
          </button>
          <button type="button" className="button decision-primary" onClick={() => onRespond(true, 'auto')}>
            {tb('prompt.planApproveRun')}
          </button>
        </div>
      )}
    </div>
  );
}
