import { useState } from 'react';
import type { SessionSummary } from '../api/sessions';
import { useI18n } from '../i18n/useI18n';
import { SessionRow } from './SessionRow';
import { FLAT_PEEK } from './sidebarModel';
import type { SessionActions } from './types';

interface Props {
  list: SessionSummary[];
  sessionId: string;
  menuFor: string | null;
  setMenuFor: (id: string | null) => void;
  actions: SessionActions;
}

export function FlatList({ list, sessionId, menuFor, setMenuFor, actions }: Props) {
  const { t } = useI18n();
  const [all, setAll] = useState(false);
  if (list.length === 0) return <div className="sidebar-empty muted">{t('sidebar.noConversations')}</div>;
  return (
    <div className="flat-list" data-testid="flat-list">
      <ul className="session-list">
        {(all ? list : list.slice(0, FLAT_PEEK)).map((s) => (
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
      {list.length > FLAT_PEEK && (
        <button type="button" className="show-more" onClick={() => setAll((a) => !a)}>
          {all ? t('sidebar.showLess') : t('sidebar.showMoreCount', { count: list.length - FLAT_PEEK })}
        </button>
      )}
    </div>
  );
}
