import { useEffect, useRef, useState } from 'react';
import type { SessionSummary } from '../api/sessions';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { MENU_WIDTH } from './menuPosition';

interface Props {
  session: SessionSummary;
  position: { top: number; left: number };
  anchor: HTMLElement | null;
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
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (!ref.current?.contains(target) && !anchor?.contains(target)) onClose();
    };
    const onScroll = (e: Event) => {
      const target = e.target;
      if (target === document || (target instanceof Node && anchor && target.contains(anchor))) onClose();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onDown);
    document.addEventListener('scroll', onScroll, true);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('scroll', onScroll, true);
    };
  }, [anchor, onClose]);
  const choose = (action: () => void) => () => {
    action();
    onClose();
  };
  return (
    <div
      ref={ref}
      className="row-menu"
      role="menu"
      data-testid="row-menu"
      style={{ top: position.top, left: position.left, width: MENU_WIDTH }}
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
    </div>
  );
}
