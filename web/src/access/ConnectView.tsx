import { useEffect, useRef, useState } from 'react';
import { CLOUD_CHANGED } from '../api/changeEvents';
import { getCloudStatus, type CloudStatus } from '../api/cloud';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { useLocale } from '../i18n/useI18n';
import { connectorSummary } from '../integrations/connectorText';
import { ManualConnectForm } from '../integrations/ManualConnectForm';
import { useLatest } from '../shared/useLatest';
import type { CatalogEntry } from './accessText';
import type { AccessTiming } from './timing';

interface ConnectProps {
  name: string;
  entry: CatalogEntry;
  title: string;
  catalogConnected: boolean;
  timing: AccessTiming;
  reloadCatalog: () => void;
  onBack: () => void;
  onDone: () => void;
}

/** Connecting a source from the section: its form, done once the catalog says it is connected. */
export function ConnectView({ entry, title, catalogConnected, timing, reloadCatalog, onBack, onDone }: ConnectProps) {
  const t = workspaceCatalog.useFeatureI18n();
  const td = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
  const [cloud, setCloud] = useState<CloudStatus | null>(null);
  const done = useRef(false);
  const finish = () => {
    if (done.current) return;
    done.current = true;
    onDone();
  };

  useEffect(() => {
    const readCloud = () => getCloudStatus().then(setCloud, () => setCloud(null));
    readCloud();
    const cloudTimer = setInterval(readCloud, timing.cloudPollMs);
    const catalogTimer = setInterval(reloadCatalog, timing.catalogPollMs);
    window.addEventListener(CLOUD_CHANGED, readCloud);
    return () => {
      clearInterval(cloudTimer);
      clearInterval(catalogTimer);
      window.removeEventListener(CLOUD_CHANGED, readCloud);
    };
  }, [reloadCatalog, timing.cloudPollMs, timing.catalogPollMs]);
  const latestFinish = useLatest(finish);
  useEffect(() => {
    if (catalogConnected) latestFinish.current();
  }, [catalogConnected, latestFinish]);

  const connector = { ...entry, title };
  return (
    <div className="access-connect" data-testid="access-connect">
      <button type="button" className="link-button" aria-label={t('access.backSources')} onClick={onBack}>
        ‹ {t('access.connectTitle', { name: title })}
      </button>
      <p className="access-muted">{connectorSummary(connector, locale, td)}</p>
      <ManualConnectForm connector={connector} cloud={cloud} onSuccess={finish} />
      <p className="access-muted">{t('access.connectScope', { name: title })}</p>
    </div>
  );
}
