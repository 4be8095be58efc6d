import { memo, useState } from 'react';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { useLocale } from '../i18n/useI18n';
import { MarkdownView } from '../shared/markdown/MarkdownView';
import { describeToolWanted } from '../shared/tools/describeTool';
import { DescriptionText } from '../shared/tools/DescriptionText';
import { stepEntries } from './grouping';
import { DecisionBadge, StepRow } from './StepRow';
import { RUNNING, type TranscriptItem } from './types';

interface Props {
  items: TranscriptItem[];
  live: boolean;
  streamingText?: string;
}

const sameProps = (a: Props, b: Props) =>
  a.live === b.live &&
  a.streamingText === b.streamingText &&
  a.items.length === b.items.length &&
  a.items.every((item, i) => item === b.items[i]);

/** Drawn again only when one of its items, its live flag or its streamed text changed. */
export const StepGroup = memo(function StepGroup({ items, live, streamingText }: Props) {
  const t = workspaceCatalog.useFeatureI18n();
  const locale = useLocale();
  const [open, setOpen] = useState(false);
  const entries = stepEntries(items);
  const count = entries.filter((e) => e.kind !== 'narration').length;
  const steps = t(count === 1 ? 'transcript.steps.one' : 'transcript.steps.many', { count });
  const busy = live || items.some((i) => i.kind === 'tool' && i.status === RUNNING);
  const declined = items.filter((i) => i.kind === 'approval' && i.resolved === 'deny').length;
  const hidden = items.reduce((sum, i) => sum + (i.kind === 'tool' ? (i.hidden ?? 0) : 0), 0);
  const lastText = [...items].reverse().find((i) => i.kind === 'assistant' && i.text);
  const tail = streamingText || (lastText?.kind === 'assistant' ? lastText.text : '');
  return (
    <div className="step-group" data-live={live} data-open={open}>
      <button type="button" className="step-summary" onClick={() => setOpen((o) => !o)} aria-expanded={open}>
        <span className="chevron">›</span>
        <span className="step-count">{busy ? t('transcript.running', { steps }) : steps}</span>
        {declined > 0 && (
          <span>
            {' · '}
            <span className="fail">{t('transcript.declinedCount', { count: declined })}</span>
          </span>
        )}
        {hidden > 0 && (
          <span>
            {' · '}
            {t('transcript.hiddenCount', { count: hidden })}
          </span>
        )}
        {live && !open && tail && <span className="step-tail">· {tail}</span>}
      </button>
      {open && (
        <div className="step-entries">
          {entries.map((entry, i) => {
            if (entry.kind === 'narration') return <MarkdownView key={i} text={entry.text} />;
            if (entry.kind === 'step') return <StepRow key={i} tool={entry.tool} approval={entry.approval} />;
            const denied = entry.approval.resolved === 'deny';
            return (
              <div key={i} className="step-row ask">
                <span className={`bullet ${denied ? 'fail' : 'ok'}`}>●</span>
                <span className="step-text">
                  <DescriptionText line={describeToolWanted(entry.approval.name, entry.approval.args, locale)} />
                </span>
                <DecisionBadge decision={entry.approval.resolved ?? ''} />
              </div>
            );
          })}
          {streamingText && (
            <div className="step-stream">
              <MarkdownView text={streamingText} />
              <span className="cursor">▍</span>
            </div>
          )}
        </div>
      )}
    </div>
  );
}, sameProps);
