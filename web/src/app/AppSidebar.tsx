import type { SidebarPicture } from '../shell/screenCache';
import type { Updater } from '../settings/useUpdater';
import { Sidebar } from '../sidebar/Sidebar';
import { useApp } from './AppContext';

/** The conversation list, wired to the window's actions. */
export function AppSidebar({ picture, updater }: { picture?: SidebarPicture; updater: Updater }) {
  const { state, dispatch, boot, actions } = useApp();
  return (
    <Sidebar
      agent={boot.agent}
      workspace={boot.workspace}
      sessionId={boot.sessionId}
      surfaces={state.modelSettings.surfaces}
      sessions={boot.sessions}
      collapsed={state.collapsed}
      view={state.view}
      live={!boot.booting}
      picture={picture}
      updater={updater}
      onToggleCollapsed={actions.toggleSidebar}
      onNewSession={actions.newSession}
      onOpenSession={actions.openSession}
      onNewProject={actions.newProjectFor}
      onRename={actions.rename}
      onDelete={actions.remove}
      onArchive={(id, v) => actions.setFlag(id, 'archived', v)}
      onPin={(id, v) => actions.setFlag(id, 'pinned', v)}
      onSearch={() => dispatch({ type: 'search/open', value: true })}
      onShowView={actions.showView}
    />
  );
}
