import { useState } from 'react';
import { conversationCatalog } from '../../i18n/feature/conversationCatalog';
import { useLocale } from '../../i18n/useI18n';
import { Icon } from '../../shared/icons/Icon';
import { approvalScope } from '../../shared/tools/approvalTexts';
import { describeToolAsk } from '../../shared/tools/describeTool';
import { PreviewBlock } from '../../shared/tools/PreviewBlock';
import type { ApprovalItem, RunContext } from '../promptItems';
import { DecisionRow } from './DecisionRow';
import { decisionText, EDIT_TOOLS, everyTimeApplies } from './decisions';
import { grantsOf } from './grants';
import { ToolBlock } from './ToolBlock';

export interface ApprovalCardProps {
  item: ApprovalItem;
  onApprove: (decision: string) => void;
  runContext?: RunContext | null;
  compact?: boolean;
}

function RequestLine({ item }: { item: ApprovalItem }) {
  const locale = useLocale();
  const line = describeToolAsk(item.name, item.args ?? {}, locale);
  return (
    <span className="approval-request">
      {line.pre}
      {line.obj && <strong>{line.obj}</strong>}
      {line.post}
    </span>
  );
}

function Reason({ reason }: { reason?: string }) {
  if (!reason || reason === 'requires approval') return null;
  return <p className="approval-reason muted">{reason}</p>;
}

export function ApprovalCard({ item, onApprove, runContext = null, compact = false }: ApprovalCardProps) {
  const t = conversationCatalog.useFeatureI18n();
  const locale = useLocale();
  const [previewOpen, setPreviewOpen] = useState(false);
  const answered = item.resolved !== undefined && item.resolved !== null;
  const rowForm =
    EDIT_TOOLS.includes(item.name) &&
    !answered &&
    !everyTimeApplies(item, runContext) &&
    grantsOf(item.args).length === 0;
  const className = `approval-card${compact ? ' compact' : ''}`;
  if (rowForm) {
    const content = item.args?.content;
    return (
      <div className={`${className} row-form`} data-testid="approval-card" data-form="row">
        <div className="approval-row">
          <RequestLine item={item} />
          {typeof content === 'string' && (
            <button type="button" className="link-button" onClick={() => setPreviewOpen(!previewOpen)}>
              {t('approval.preview')} <Icon name={previewOpen ? 'chevronUp' : 'chevronDown'} size={12} />
            </button>
          )}
          <DecisionRow item={item} run={runContext} onApprove={onApprove} primaryLabel={t('approval.allow')} />
        </div>
        {previewOpen && typeof content === 'string' && <PreviewBlock text={content} />}
        <Reason reason={item.reason} />
      </div>
    );
  }
  const scope = approvalScope(item.name, item.args, item.category, locale);
  return (
    <div className={`${className}${scope.outbound ? ' outbound' : ''}`} data-testid="approval-card" data-form="card">
      <div className="approval-head">
        <span title={t('approval.toolTitle', { name: item.name })}>
          <Icon name="shield" size={16} />
        </span>
        <RequestLine item={item} />
        <span className={`approval-scope${scope.outbound ? ' outbound' : ''}`}>{scope.text}</span>
      </div>
      <ToolBlock item={item} />
      <Reason reason={item.reason} />
      {answered ? (
        <p className="muted">
          {t('approval.approved', { decision: decisionText(item, String(item.resolved), locale) })}
        </p>
      ) : (
        <DecisionRow item={item} run={runContext} onApprove={onApprove} />
      )}
    </div>
  );
}
