import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { AddFolderForm } from '../shared/roots/AddFolderForm';
import type { useSessionRoots } from '../shared/roots/useSessionRoots';
import { FolderRow } from './FolderRow';

interface Props {
  roots: ReturnType<typeof useSessionRoots>;
  branch?: string | null;
  scratchPrimary?: boolean;
  adding: boolean;
  setAdding: (adding: boolean) => void;
}

/** The folders the conversation may reach, each with its access, and a form to give it one more. */
export function FolderAccess({ roots, branch, scratchPrimary, adding, setAdding }: Props) {
  const t = workspaceCatalog.useFeatureI18n();
  return (
    <>
      <h4>{t('access.folders')}</h4>
      {roots.roots.map((root) => (
        <FolderRow
          key={root.path}
          root={root}
          branch={branch}
          scratchPrimary={scratchPrimary}
          busy={roots.busy}
          onToggle={() => void roots.toggleAccess(root)}
          onRemove={() => void roots.removeRoot(root.path)}
        />
      ))}
      {adding ? (
        <AddFolderForm
          onAdd={(path, writable) => roots.addRoot(path, writable)}
          busy={roots.busy}
          compact
          startOpen
          onDismiss={() => setAdding(false)}
        />
      ) : (
        <button type="button" className="link-button" onClick={() => setAdding(true)}>
          {t('access.giveFolder')}
        </button>
      )}
      {roots.error && <p className="access-error">{roots.error}</p>}
    </>
  );
}
