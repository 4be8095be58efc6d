import { MARK_URL } from '../assets/brandAssets';
import { keyHint } from '../boot/keys';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { DRAG_REGION_ATTRIBUTE } from '../shell/TitleBarOverlay';

/** The top row: the collapse button and the mark; the window is dragged by it. */
export function SidebarBrand({ collapsed, onToggleCollapsed }: { collapsed: boolean; onToggleCollapsed: () => void }) {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  return (
    <div className="sidebar-brand" {...{ [DRAG_REGION_ATTRIBUTE]: '' }}>
      <button
        type="button"
        className="icon-button"
        title={keyHint(tb(collapsed ? 'navigation.dockSidebarShortcut' : 'navigation.collapseSidebarShortcut'))}
        aria-label={tb(collapsed ? 'navigation.dockSidebar' : 'navigation.collapseSidebar')}
        data-testid="collapse-sidebar"
        onClick={onToggleCollapsed}
      >
        <Icon name="sidebar" />
      </button>
      <img src={MARK_URL} width={20} height={20} alt="" />
      <span className="brand-wordmark">{t('brand.localName')}</span>
    </div>
  );
}
