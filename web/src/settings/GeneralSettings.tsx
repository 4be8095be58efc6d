import { isDesktopShell } from '../boot/platform';
import { AlwaysOnCard } from './AlwaysOnCard';
import { LanguageCard, ThemeCard } from './AppearanceCards';
import { FilesCard } from './FilesCard';
import { ProductCard } from './ProductCard';
import { ComposerCard, SidebarCard } from './RecordCards';
import { TrustedWorkspacesCard } from './TrustedWorkspacesCard';
import { SetupCard } from './SetupCard';
import type { Updater } from './useUpdater';
import { useSettingsRecord } from './useSettingsRecord';

export function GeneralSettings({ updater }: { updater: Updater }) {
  const { load, reload } = useSettingsRecord();
  return (
    <div className="general-settings" data-testid="general-settings">
      <ProductCard />
      <LanguageCard />
      <ThemeCard />
      <SidebarCard load={load} />
      <ComposerCard load={load} />
      <FilesCard load={load} onSaved={reload} />
      <TrustedWorkspacesCard />
      {isDesktopShell() && <AlwaysOnCard />}
      <SetupCard updater={updater} />
    </div>
  );
}
