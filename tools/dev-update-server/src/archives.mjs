// The release archives: a good one holding the program, and the evil ones the desktop refuses.
import { makeTarGz } from './tar.mjs';

// The file naming every entry of the release, which a release archive carries: a folder the
// user unpacked it into then proves itself the application's own, and updates replace it.
export const RELEASE_LIST = '.release-files';

export function releaseList(entries) {
  const names = entries.map((e) => e.name.replace(/\/+$/, '')).sort();
  return { name: RELEASE_LIST, content: names.map((n) => `${n}\n`).join('') };
}

export function goodEntries(program, version) {
  const entries = [
    { name: 'bin/', type: 'dir' },
    { name: program, mode: 0o755, content: `#!/bin/sh\necho ${version}\n` },
    { name: 'VERSION', content: `${version}\n` },
    { name: 'bin/version', type: 'symlink', linkname: '../VERSION' },
  ];
  return [...entries, releaseList(entries)];
}

// fault name -> entries added to the good ones
const EVIL = {
  evil_absolute: [{ name: '/tmp/dev-update-evil', content: 'evil\n' }],
  evil_dotdot: [{ name: 'bin/../../dev-update-evil', content: 'evil\n' }],
  evil_symlink: [{ name: 'escape', type: 'symlink', linkname: '../../dev-update-evil' }],
  evil_absolute_symlink: [{ name: 'escape', type: 'symlink', linkname: '/etc' }],
  evil_hardlink: [{ name: 'escape', type: 'hardlink', linkname: '../dev-update-evil' }],
  evil_device: [{ name: 'fifo', type: 'fifo' }],
};
export const EVIL_FAULTS = Object.keys(EVIL);

export function makeArchive({ program, version, faults }) {
  let entries = goodEntries(program, version);
  if (faults.has('missing_app')) entries = entries.filter((e) => e.name !== program);
  for (const name of EVIL_FAULTS) if (faults.has(name)) entries = [...entries, ...EVIL[name]];
  return makeTarGz(entries);
}
