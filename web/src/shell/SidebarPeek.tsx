import type { ReactNode } from 'react';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { Icon } from '../shared/icons/Icon';
import { keyHint } from '../boot/keys';

interface Props {
  peek: boolean;
  sessionView: boolean;
  onPeek: (peek: boolean) => void;
  onDock: () => void;
  children: ReactNode;
}

/** While the sidebar is collapsed: a hover zone (or, outside the session view, a reveal button) shows it as an overlay. */
export function SidebarPeek({ peek, sessionView, onPeek, onDock, children }: Props) {
  const t = conversationCatalog.useFeatureI18n();
  return (
    <>
      {sessionView ? (
        <div className="peek-zone" data-testid="peek-zone" onMouseEnter={() => onPeek(true)} />
      ) : (
        <button
          type="button"
          className="reveal-sidebar icon-button"
          title={keyHint(t('navigation.showSidebarShortcut'))}
          onClick={onDock}
          onMouseEnter={() => onPeek(true)}
        >
          <Icon name="sidebar" />
        </button>
      )}
      {peek && (
        <div className="sidebar-peek" onMouseLeave={() => onPeek(false)}>
          {children}
        </div>
      )}
    </>
  );
}
