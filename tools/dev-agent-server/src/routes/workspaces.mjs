// Recent and trusted workspaces, the server-side folder picker.
import { statSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { requireBool } from './settings.mjs';

function isDirectory(path) {
  try {
    return statSync(path).isDirectory();
  } catch {
    return false;
  }
}

export const trustedPath = (w) => w.workspace ?? w.path ?? w;

// The page reads each entry's folder, the commands its project declares and whether it still exists.
function trustedEntry(state, w) {
  const workspace = trustedPath(w);
  return {
    workspace,
    requested_commands: w.requested_commands ?? state.workspaces.trust_requests?.[workspace] ?? [],
    exists: w.exists ?? isDirectory(workspace),
  };
}

function gitBranch(path) {
  try {
    const head = readFileSync(join(path, '.git', 'HEAD'), 'utf8').trim();
    return head.startsWith('ref: refs/heads/') ? head.slice('ref: refs/heads/'.length) : '';
  } catch {
    return '';
  }
}

function recent(state) {
  return (state.workspaces.recent ??= []);
}

export default [
  ['GET', '/v1/workspaces/recent', ({ state }) => ({ workspaces: recent(state) })],
  // There is no native dialog here: the picker answers the seeded `workspaces.pick` path, or cancels.
  ['POST', '/v1/workspaces/pick', ({ state }) => {
    const path = state.workspaces.pick;
    return path ? { ok: true, path } : { ok: false, path: null, error: 'cancelled' };
  }],
  ['POST', '/v1/workspaces/open', ({ state, body }) => {
    if (typeof body.path !== 'string' || body.path.trim() === '') return { ok: false, error: 'Choose a folder first.' };
    const list = recent(state);
    const entry = list.find((w) => w.path === body.path);
    // A folder exists when the recent list says so, it is seeded in `workspaces.existing`, or it is on disk.
    const exists = entry?.exists || (state.workspaces.existing ?? []).includes(body.path) || isDirectory(body.path);
    if (!exists && body.create !== true) return { ok: false, error: `Folder not found: ${body.path}` };
    const opened = { path: body.path, exists: true, git_branch: entry?.git_branch || gitBranch(body.path) };
    state.workspaces.recent = [opened, ...list.filter((w) => w.path !== body.path)];
    return { ok: true, ...opened };
  }],
  ['GET', '/v1/workspaces/trusted', ({ state }) => ({ workspaces: (state.workspaces.trusted ??= []).map((w) => trustedEntry(state, w)) })],
  ['POST', '/v1/workspaces/trust', ({ state, body }) => {
    if (typeof body.path !== 'string' || body.path === '') return { ok: false, error: 'path is required' };
    const trusted = requireBool(body, 'trusted');
    const list = (state.workspaces.trusted ??= []).filter((w) => trustedPath(w) !== body.path);
    if (trusted) list.push({ workspace: body.path, trusted_at: Date.now() / 1000 });
    state.workspaces.trusted = list;
    return { ok: true };
  }],
];

