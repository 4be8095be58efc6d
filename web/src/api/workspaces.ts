import { get, list, post } from './transport';

export interface RecentWorkspace {
  path: string;
  exists?: boolean;
  git_branch?: string;
}

export const getRecentWorkspaces = (): Promise<RecentWorkspace[]> =>
  get('/v1/workspaces/recent').then(list('workspaces'));

export async function pickFolderViaServer(): Promise<string | null> {
  try {
    const body = await post('/v1/workspaces/pick');
    return body && body.ok && body.path ? String(body.path) : null;
  } catch {
    return null;
  }
}

export const openFolderWorkspace = (path: string, create = false) => post('/v1/workspaces/open', { path, create });
export const getTrustedWorkspaces = () => get('/v1/workspaces/trusted').then(list('workspaces'));
export const setWorkspaceTrusted = (path: string, trusted: boolean) => post('/v1/workspaces/trust', { path, trusted });
