import { useOutsideClose } from '../../shared/useOutsideClose';
import { useText } from '../composerText';
import { useState } from 'react';
import { useI18n } from '../../i18n/useI18n';
import type { TextKey } from '../composerText';
import { contextPercent, formatTokens, modelLabel, totalTokens, usageRows } from './usageMath';
import type { UsageTotals } from '../../shared/usage/tokens';

const ROW_KEYS: Record<string, TextKey> = {
  uncached: 'composer.uncachedInput',
  cacheReads: 'composer.cacheReads',
  cacheWrites: 'composer.cacheWrites',
  totalInput: 'composer.totalInput',
  input: 'composer.input',
  output: 'composer.output',
};

export function UsageChip({
  usage,
  contextWindow,
  contextBar,
  model,
  modelLabels,
}: {
  usage: UsageTotals;
  contextWindow?: number;
  contextBar: boolean;
  model: string;
  modelLabels: Record<string, string>;
}) {
  const t = useText();
  const [open, setOpen] = useState(false);
  const wrapper = useOutsideClose<HTMLSpanElement>(open, () => setOpen(false));
  const total = totalTokens(usage);
  if (total <= 0) return null;
  const percent = contextPercent(usage.context, contextWindow);
  const count = formatTokens(total);
  const bar = percent !== null && contextBar;
  const title = bar ? t('composer.contextTitle', { percent, count }) : t('composer.usageTitle', { count });
  return (
    <span className="usage-chip-wrap" ref={wrapper}>
      <button
        type="button"
        className="usage-chip"
        title={title}
        aria-label={t('composer.tokenUsage')}
        onClick={() => setOpen(!open)}
      >
        {bar ? (
          <span className="usage-bar">
            <span style={{ width: `${Math.max(4, percent!)}%` }} />
          </span>
        ) : (
          count
        )}
      </button>
      {open && (
        <div className="usage-panel popover" role="dialog" data-testid="usage-panel">
          {percent !== null ? (
            <div>
              <div className="usage-panel-title">{t('composer.contextWindow')}</div>
              <span className="usage-bar wide">
                <span style={{ width: `${percent}%` }} />
              </span>
              <div>
                {t('composer.contextOfTotal', {
                  used: formatTokens(usage.context),
                  total: formatTokens(contextWindow!),
                  percent,
                })}
              </div>
            </div>
          ) : (
            usage.context > 0 && <div>{t('composer.inContextNow', { count: formatTokens(usage.context) })}</div>
          )}
          <div className="usage-panel-title">{t('composer.sessionTotals')}</div>
          {Object.entries(usage.byModel).map(([key, m]) => (
            <div key={key} className="usage-model">
              <div className="usage-model-name">
                {key === 'unknown' ? t('composer.unknownModel') : modelLabel(key, modelLabels)}
              </div>
              {usageRows(m).map(([row, value]) => (
                <div key={row} className="usage-row">
                  <span>{t(ROW_KEYS[row])}</span>
                  <span>{formatTokens(value)}</span>
                </div>
              ))}
            </div>
          ))}
          <div className="usage-row usage-total">
            <span>{t('composer.total')}</span>
            <span>
              {count} {t('composer.tokens')}
            </span>
          </div>
          {!modelLabels[model] && !contextWindow && <p className="muted">{t('composer.meterUnavailable')}</p>}
        </div>
      )}
    </span>
  );
}
