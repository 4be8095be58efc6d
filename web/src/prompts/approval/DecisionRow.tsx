import { useLocale } from '../../i18n/useI18n';
import type { ApprovalItem, RunContext } from '../promptItems';
import { decisionButtons } from './decisions';

export function DecisionRow({
  item,
  run,
  onApprove,
  primaryLabel,
}: {
  item: ApprovalItem;
  run: RunContext | null;
  onApprove: (decision: string) => void;
  primaryLabel?: string;
}) {
  const locale = useLocale();
  const buttons = decisionButtons(item, run, locale, primaryLabel);
  return (
    <div className="decision-row">
      {buttons.map((b) => (
        <button
          key={b.decision}
          type="button"
          className={`button decision-${b.style}`}
          title={b.title}
          data-decision={b.decision}
          onClick={() => onApprove(b.decision)}
        >
          {b.label}
        </button>
      ))}
    </div>
  );
}
