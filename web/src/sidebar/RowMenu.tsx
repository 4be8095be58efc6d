import { useState, type RefObject } from 'react';
import type { SessionSummary } from '../api/sessions';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { Menu } from '../shared/menu/Menu';
import { MENU_WIDTH } from './menuPosition';

interface Props {
  session: SessionSummary;
  position: { top: number; left: number };
  anchor: RefObject<HTMLButtonElement | null>;
  onClose: () => void;
  onRename: () => void;
  onPin: (pinned: boolean) => void;
  onArchive: (archived: boolean) => void;
  onDelete: () => void;
}

export function RowMenu({ session, position, anchor, onClose, onRename, onPin, onArchive, onDelete }: Props) {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const [confirming, setConfirming] = useState(false);
  const choose = (action: () => void) => () => {
    action();
    onClose();
  };
  return (
    <Menu
      className="row-menu"
      data-testid="row-menu"
      style={{ top: position.top, left: position.left, width: MENU_WIDTH }}
      trigger={anchor}
      onClose={onClose}
      closeOnScroll
    >
      <button type="button" role="menuitem" onClick={choose(onRename)}>
        {t('sidebar.rename')}
      </button>
      <button type="button" role="menuitem" onClick={choose(() => onPin(!session.pinned))}>
        {session.pinned ? t('sidebar.unpin') : t('sidebar.pin')}
      </button>
      <button type="button" role="menuitem" onClick={choose(() => onArchive(!session.archived))}>
        {session.archived ? t('sidebar.unarchive') : t('sidebar.archive')}
      </button>
      <hr />
      {confirming ? (
        <button
          type="button"
          role="menuitem"
          className="danger"
          title={tb('sidebar.deletePermanent')}
          onClick={choose(onDelete)}
        >
          {t('sidebar.deleteConfirm')}
        </button>
      ) : (
        <button type="button" role="menuitem" className="danger" onClick={() => setConfirming(true)}>
          {t('sidebar.delete')}
        </button>
      )}
    </Menu>
  );
}
