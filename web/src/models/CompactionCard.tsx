import { useEffect, useState } from 'react';
import { setCompactionSettings } from '../api/settings';
import { useI18n } from '../i18n/useI18n';
import { clampEntry } from './providerLogic';

interface Compaction {
  compaction_threshold_pct: number;
  compaction_cap_tokens: number;
  compaction_model: string;
  models: string[];
  labels: Record<string, string>;
}

const DEFAULTS: Compaction = {
  compaction_threshold_pct: 0.8,
  compaction_cap_tokens: 250000,
  compaction_model: '',
  models: [],
  labels: {},
};

export function readCompaction(s: Record<string, any> | null): Compaction {
  return {
    compaction_threshold_pct:
      typeof s?.compaction_threshold_pct === 'number' ? s.compaction_threshold_pct : DEFAULTS.compaction_threshold_pct,
    compaction_cap_tokens:
      typeof s?.compaction_cap_tokens === 'number' ? s.compaction_cap_tokens : DEFAULTS.compaction_cap_tokens,
    compaction_model: typeof s?.compaction_model === 'string' ? s.compaction_model : '',
    models: Array.isArray(s?.models) ? s.models : [],
    labels: s?.model_labels && typeof s.model_labels === 'object' ? s.model_labels : {},
  };
}

/** The threshold field's entry as the stored fraction. */
export const thresholdFraction = (entry: string) => clampEntry(entry, 80, 10, 95) / 100;
export const capTokens = (entry: string) => clampEntry(entry, 250000, 10000, 2000000);

export function CompactionCard({ firstRead }: { firstRead: Promise<Record<string, any>> }) {
  const { t } = useI18n();
  const [c, setC] = useState<Compaction | null>(null);
  useEffect(() => {
    firstRead.then(
      (s) => setC(readCompaction(s)),
      () => setC(DEFAULTS),
    );
  }, [firstRead]);
  if (!c) return null;
  const change = (
    key: 'compaction_threshold_pct' | 'compaction_cap_tokens' | 'compaction_model',
    value: number | string,
  ) => {
    setC((before) => (before ? { ...before, [key]: value } : before));
    void setCompactionSettings({ [key]: value }).catch(() => undefined);
  };
  return (
    <section className="settings-card" data-testid="compaction">
      <h3>{t('models.contextCompaction')}</h3>
      <p className="muted">{t('models.contextCompactionHelp')}</p>
      <label className="settings-row">
        <span>{t('models.compactAt')}</span>
        <input
          type="number"
          min={10}
          max={95}
          data-testid="compaction-threshold"
          value={Math.round(c.compaction_threshold_pct * 100)}
          onChange={(e) => change('compaction_threshold_pct', thresholdFraction(e.target.value))}
        />
        <span>{t('models.contextWindowPercent')}</span>
      </label>
      <label className="settings-row">
        <span>{t('models.orAt')}</span>
        <input
          type="number"
          min={10000}
          max={2000000}
          step={10000}
          data-testid="compaction-cap"
          value={c.compaction_cap_tokens}
          onChange={(e) => change('compaction_cap_tokens', capTokens(e.target.value))}
        />
        <span>{t('models.tokensSmaller')}</span>
      </label>
      <p className="muted">{t('models.compactionCapHelp')}</p>
      <label className="settings-row">
        <span>{t('models.summarizerModel')}</span>
        <select
          data-testid="compaction-model"
          value={c.compaction_model}
          onChange={(e) => change('compaction_model', e.target.value)}
        >
          <option value="">{t('models.sessionModelDefault')}</option>
          {c.models.map((id) => (
            <option key={id} value={id}>
              {c.labels[id] ? c.labels[id].split(' · ')[0] : id}
            </option>
          ))}
        </select>
      </label>
      <p className="muted">{t('models.summarizerHelp')}</p>
    </section>
  );
}
