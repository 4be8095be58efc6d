import type { SessionSummary } from '../api/sessions';
import { MARK_URL } from '../assets/brandAssets';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { sessionTime } from './agents';
import { DRAG_REGION_ATTRIBUTE } from './TitleBarOverlay';

interface Props {
  sessions: SessionSummary[];
  currentId: string;
  onOpen: (session: SessionSummary) => void;
  onNew: () => void;
  onSettings: () => void;
}

export function Sidebar({ sessions, currentId, onOpen, onNew, onSettings }: Props) {
  const { t } = useI18n();
  const listed = sessions
    .filter((s) => s && typeof s.session_id === 'string' && !s.session_id.startsWith('__') && !s.archived)
    .sort((a, b) => sessionTime(b.updated_at) - sessionTime(a.updated_at));
  return (
    <nav className="sidebar" data-testid="sidebar">
      <div className="sidebar-brand" {...{ [DRAG_REGION_ATTRIBUTE]: '' }}>
        <img src={MARK_URL} width={20} height={20} alt="" />
        <span className="brand-wordmark">{t('brand.localName')}</span>
      </div>
      <button type="button" className="sidebar-new" onClick={onNew}>
        <Icon name="plus" />
        {t('sidebar.newSession')}
      </button>
      <div className="sidebar-heading">{t('sidebar.recent')}</div>
      {listed.length === 0 ? (
        <div className="sidebar-empty muted">{t('sidebar.noConversations')}</div>
      ) : (
        <ul className="session-list">
          {listed.map((s) => (
            <li key={s.session_id}>
              <button
                type="button"
                className={s.session_id === currentId ? 'session-item current' : 'session-item'}
                onClick={() => onOpen(s)}
                data-session-id={s.session_id}
              >
                {s.pinned && <Icon name="pin" size={12} />}
                <span>{s.title || s.session_id}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <span className="spacer" />
      <button type="button" className="sidebar-settings" onClick={onSettings}>
        <Icon name="gear" />
        {t('sidebar.settings')}
      </button>
    </nav>
  );
}
