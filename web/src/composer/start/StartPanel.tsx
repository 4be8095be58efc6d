import { useText } from '../composerText';
import { useEffect, useState } from 'react';
import { getConnectors, getSessionConnections } from '../../api';
import { useI18n } from '../../i18n/useI18n';
import { ConnectorIcon } from '../../shared/connectors/ConnectorBadge';
import { AddFolderForm } from '../../shared/roots/AddFolderForm';
import { useSessionRoots } from '../../shared/roots/useSessionRoots';
import { enabledConnectors, START_CARDS, type StartCard } from './startCards';
import { Icon } from '../../shared/icons/Icon';

export interface StartPanelProps {
  sessionId: string;
  onOpenAccess: () => void;
  onPrefill: (text: string) => void;
}

export function StartPanel({ sessionId, onOpenAccess, onPrefill }: StartPanelProps) {
  const t = useText();
  const roots = useSessionRoots(sessionId);
  const [enabled, setEnabled] = useState<Set<string>>(new Set());
  const [connectors, setConnectors] = useState<Record<string, any>>({});
  const [folderFormOpen, setFolderFormOpen] = useState(false);
  useEffect(() => {
    getSessionConnections(sessionId).then(
      (a) => setEnabled(enabledConnectors(a)),
      () => setEnabled(new Set()),
    );
    getConnectors().then(
      (list: any[]) => setConnectors(Object.fromEntries((list ?? []).map((c) => [c.name, c]))),
      () => setConnectors({}),
    );
  }, [sessionId]);
  const list = roots.roots;
  const ready = (card: StartCard) =>
    card.id === 'folder' ? list.some((r) => !r.primary) : card.connectors.every((c) => enabled.has(c));
  const press = (card: StartCard) => {
    if (ready(card)) onPrefill(t(card.prompt));
    else if (card.id === 'folder') setFolderFormOpen(!folderFormOpen);
    else onOpenAccess();
  };
  const addFolder = async (path: string, writable: boolean) => {
    const added = await roots.addRoot(path, writable);
    if (added === false) return false;
    setFolderFormOpen(false);
    onPrefill(t('start.promptFolder'));
    return true;
  };
  return (
    <div className="start-panel" data-testid="start-panel">
      <div className="start-mark" aria-hidden>
        <Icon name="sparkle" size={24} />
      </div>
      <h2>{t('start.greeting')}</h2>
      <p className="muted">{t('start.intro')}</p>
      <div className="start-cards">
        {START_CARDS.map((card) => (
          <div
            key={card.id}
            className={`start-card${ready(card) || card.id === 'folder' ? '' : ' dim'}`}
            data-card={card.id}
          >
            <button type="button" onClick={() => press(card)}>
              <strong>{t(card.title)}</strong>
              <span className="muted">
                {card.connectors.map((c) => (
                  <span key={c} className={enabled.has(c) ? undefined : 'dim'}>
                    <ConnectorIcon connector={connectors[c] ?? { title: c }} size={12} />
                  </span>
                ))}{' '}
                {t(card.line)}
              </span>
              <span className="start-action">
                {card.id === 'folder'
                  ? t('start.folderAction')
                  : ready(card)
                    ? t('start.startAction')
                    : t('start.configureAction')}
              </span>
            </button>
            {card.id === 'folder' && folderFormOpen && (
              <>
                <AddFolderForm onAdd={addFolder} startOpen compact onDismiss={() => setFolderFormOpen(false)} />
                {roots.error && <p className="form-error">{roots.error}</p>}
              </>
            )}
          </div>
        ))}
      </div>
    </div>
  );
}
