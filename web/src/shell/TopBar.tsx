import { invokeOptional } from '../boot/bridge';
import { isDesktopShell } from '../boot/platform';
import type { BootState } from '../app/useBoot';
import { MAIN_AGENT } from '../app/agents';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { baseName } from '../shared/baseName';
import { modelShortName } from './settingsRecord';
import { keyHint } from '../boot/keys';

interface Props {
  boot: BootState;
  hasItems: boolean;
  connected: boolean;
  collapsed: boolean;
  railHidden: boolean;
  artifactCount: number;
  modelLabels: Record<string, string>;
  onToggleSidebar: () => void;
  onNewSession: () => void;
  onSearch: () => void;
  onToggleRail: () => void;
  onShowRail: () => void;
}

export function TopBar(p: Props) {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const { boot } = p;
  const listed = boot.sessions.find((s) => s.session_id === boot.sessionId);
  const persona = boot.personas?.find((x) => x.id === boot.agent);
  const subtitle = [
    modelShortName(boot.model, p.modelLabels),
    persona?.family === 'code' && boot.workspace ? baseName(boot.workspace) : '',
  ]
    .filter(Boolean)
    .join(' · ');
  const startDrag = (event: React.PointerEvent) => {
    if (!isDesktopShell() || event.button !== 0 || (event.target as HTMLElement).closest('button')) return;
    void invokeOptional('start_window_drag');
  };
  return (
    <header className="main-topbar" onPointerDown={startDrag}>
      {p.collapsed && (
        <div className="topbar-buttons">
          <button
            type="button"
            className="icon-button"
            title={keyHint(tb('navigation.showSidebarShortcut'))}
            aria-label={tb('navigation.showSidebar')}
            onClick={p.onToggleSidebar}
          >
            <Icon name="sidebar" />
          </button>
          <button type="button" className="icon-button" title={t('sidebar.newSession')} onClick={p.onNewSession}>
            <Icon name="plus" />
          </button>
          <button
            type="button"
            className="icon-button"
            title={t('sidebar.search')}
            data-testid="topbar-search"
            onClick={p.onSearch}
          >
            <Icon name="search" />
          </button>
        </div>
      )}
      <div className="session-title">
        <span className={listed?.title ? 'main-title' : 'main-title faded'} data-testid="session-title">
          {listed?.title || t('sidebar.newSession')}
        </span>
        <span className="model-label session-subtitle" data-connected={p.connected ? 'true' : 'false'}>
          {p.hasItems ? subtitle : ''}
        </span>
      </div>
      {boot.agent === MAIN_AGENT && p.railHidden && p.artifactCount > 0 && (
        <button type="button" title={tb('artifacts.title')} onClick={p.onShowRail}>
          {tb('artifacts.label')} {p.artifactCount}
        </button>
      )}
      {boot.agent !== 'chat' && (
        <button
          type="button"
          className="icon-button"
          title={p.railHidden ? tb('panel.show') : tb('panel.hide')}
          aria-label={p.railHidden ? tb('panel.show') : tb('panel.hide')}
          onClick={p.onToggleRail}
        >
          <Icon name="sidebar" />
        </button>
      )}
    </header>
  );
}
