import { invokeOptional } from '../../boot/bridge';
import { isDesktopShell } from '../../boot/platform';
import { pickFolderViaServer } from '../../api/workspaces';

/** The shell's folder dialog; outside the shell the agent server's. Null when nothing was chosen. */
export async function pickFolder(): Promise<string | null> {
  if (!isDesktopShell()) return pickFolderViaServer();
  const picked = await invokeOptional<unknown>('pick_folder');
  return typeof picked === 'string' && picked !== '' ? picked : null;
}
