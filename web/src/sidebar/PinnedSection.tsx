import type { SessionSummary } from '../api/sessions';
import { useI18n } from '../i18n/useI18n';
import { SessionRow } from './SessionRow';
import type { SessionActions } from './types';

interface Props {
  pinned: SessionSummary[];
  sessionId: string;
  menuFor: string | null;
  setMenuFor: (id: string | null) => void;
  actions: SessionActions;
}

export function PinnedSection({ pinned, sessionId, menuFor, setMenuFor, actions }: Props) {
  const { t } = useI18n();
  if (pinned.length === 0) return null;
  return (
    <section className="sidebar-section" data-testid="pinned">
      <div className="sidebar-heading">{t('sidebar.pinned')}</div>
      <ul className="session-list">
        {pinned.map((s) => (
          <SessionRow
            key={s.session_id}
            session={s}
            compact
            current={s.session_id === sessionId}
            menuOpen={menuFor === s.session_id}
            setMenuOpen={setMenuFor}
            actions={actions}
          />
        ))}
      </ul>
    </section>
  );
}
