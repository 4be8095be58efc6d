import { useRef, useState } from 'react';
import type { SessionSummary } from '../api/sessions';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { ConnectorIcon } from '../shared/connectors/ConnectorBadge';
import { Icon } from '../shared/icons/Icon';
import { menuButtonProps } from '../shared/menu/useMenuButton';
import { LivenessDot, AttentionBadge } from './Marks';
import { rowMenuPosition } from './menuPosition';
import { RowMenu } from './RowMenu';
import { sessionAge } from './relativeTime';
import type { SessionActions } from './types';

interface Props {
  session: SessionSummary;
  current: boolean;
  compact?: boolean;
  showTime?: boolean;
  menuOpen: boolean;
  setMenuOpen: (id: string | null) => void;
  actions: SessionActions;
}

export function SessionRow({ session, current, compact, showTime, menuOpen, setMenuOpen, actions }: Props) {
  const { t, locale } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const [hover, setHover] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState('');
  const button = useRef<HTMLButtonElement>(null);
  const title = session.title || session.session_id;
  const quiet = !hover && !menuOpen;

  const finishRename = () => {
    if (!renaming) return;
    setRenaming(false);
    const text = draft.trim();
    if (text && text !== title) actions.onRename(session.session_id, text);
  };
  const rect = button.current?.getBoundingClientRect();
  const position = rect ? rowMenuPosition(rect, window.innerHeight) : { top: 0, left: 8 };

  return (
    <li
      className={`session-row${current ? ' current' : ''}${compact ? ' compact' : ''}`}
      data-session-id={session.session_id}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
    >
      {renaming ? (
        <input
          className="rename-field"
          autoFocus
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={finishRename}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === 'Enter') finishRename();
            if (e.key === 'Escape') setRenaming(false);
          }}
        />
      ) : (
        <button
          type="button"
          className="session-item"
          onClick={() => actions.onOpenSession(session.session_id, session.workspace ?? null, session.agent)}
        >
          <span className="row-title">{title}</span>
          {session.pinned && !compact && <Icon name="pin" size={12} />}
        </button>
      )}
      {quiet ? (
        <span className="row-marks">
          {showTime && <span className="row-time muted">{sessionAge(session.updated_at, Date.now(), locale)}</span>}
          {session.origin === 'slack' && (
            <ConnectorIcon
              connector={{ logo: 'slack', brand_color: '#611f69' }}
              size={12}
              title={session.origin_label || tb('sidebar.fromSlack')}
            />
          )}
          {compact && (session.subscriptions?.length ?? 0) > 0 && (
            <span className="subscription-dot" title={(session.subscriptions ?? []).join(', ')} />
          )}
          <LivenessDot
            liveness={session.liveness === 'working' ? 'working' : session.liveness === 'sleeping' ? 'sleeping' : null}
          />
          <AttentionBadge count={session.attention ?? 0} />
        </span>
      ) : (
        !renaming && (
          <button
            ref={button}
            type="button"
            className="row-menu-button"
            aria-label={t('sidebar.sessionActions')}
            title={t('sidebar.sessionActions')}
            {...menuButtonProps(menuOpen, (open) => setMenuOpen(open ? session.session_id : null))}
          >
            <Icon name="moreHorizontal" size={14} />
          </button>
        )
      )}
      {menuOpen && (
        <RowMenu
          session={session}
          position={position}
          anchor={button}
          onClose={() => setMenuOpen(null)}
          onRename={() => {
            setDraft(title);
            setRenaming(true);
          }}
          onPin={(v) => actions.onPin(session.session_id, v)}
          onArchive={(v) => actions.onArchive(session.session_id, v)}
          onDelete={() => actions.onDelete(session.session_id)}
        />
      )}
    </li>
  );
}
