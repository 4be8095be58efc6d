import type { SessionSummary } from '../api/sessions';
import { SessionRow } from './SessionRow';
import type { SessionActions } from './types';

/** What every list of rows needs: the open session, and the one row whose menu is open. */
export interface RowMenus {
  sessionId: string;
  menuFor: string | null;
  setMenuFor: (id: string | null) => void;
  actions: SessionActions;
}

/** Conversations as compact rows, without their times. */
export function CompactRows({ list, sessionId, menuFor, setMenuFor, actions }: RowMenus & { list: SessionSummary[] }) {
  return (
    <ul className="session-list">
      {list.map((s) => (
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
  );
}
