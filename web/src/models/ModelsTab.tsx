import { useState } from 'react';
import { getSettings } from '../api/settings';
import { useI18n } from '../i18n/useI18n';
import { CompactionCard } from './CompactionCard';
import { ModelsSettings } from './ModelsSettings';
import { TokenSavingsCard } from './TokenSavingsCard';

/** The Settings > Models tab: its header, then the providers and the two cards. */
export function ModelsTab() {
  const { t } = useI18n();
  // One read of the settings record serves the providers and both cards.
  const [firstRead] = useState(getSettings);
  return (
    <div className="models-tab" data-testid="models-tab">
      <header className="settings-header">
        <h2>{t('settings.models')}</h2>
        <p className="muted">{t('settings.modelsHelp')}</p>
      </header>
      <ModelsSettings firstRead={firstRead} />
      <TokenSavingsCard firstRead={firstRead} />
      <CompactionCard firstRead={firstRead} />
    </div>
  );
}
