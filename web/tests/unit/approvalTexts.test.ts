import { describe, expect, it } from 'vitest';
import { approvalLabels, approvalScope, toolTitle } from '../../src/shared/tools/approvalTexts';
import { previewShape } from '../../src/shared/tools/PreviewBlock';

describe('approval texts', () => {
  it.each([
    ['write_file', 'Write a file'],
    ['replace_in_file', 'Edit a file'],
    ['apply_patch', 'Apply a patch'],
    ['apply_unified_diff', 'Apply a patch'],
    ['run_shell', 'Run a command'],
    ['send_message', 'Send a message'],
    ['send_file', 'Send a file'],
    ['lookup', 'lookup'],
    ['toString', 'toString'],
  ])('toolTitle(%s)', (name, expected) => expect(toolTitle(name, 'en')).toBe(expected));

  it.each([
    ['save_skill', { allow: 'Add to my skills', deny: 'Not now' }],
    ['run_shell', { allow: 'Allow once', deny: 'Deny' }],
  ])('approvalLabels(%s)', (name, expected) => expect(approvalLabels(name, 'en')).toEqual(expected));

  it.each([
    ['save_skill', {}, 'connector', { text: 'saves to Settings ▸ Skills', outbound: false }],
    ['lookup', {}, 'connector', { text: 'acts on a connected service', outbound: true }],
    ['send_message', { target: 'slack:T01/C42' }, undefined, { text: 'leaves this computer → Slack', outbound: true }],
    ['send_file', { target: 'telegram:1' }, undefined, { text: 'leaves this computer → Telegram', outbound: true }],
    ['send_message', { target: '' }, undefined, { text: 'leaves this computer → a connected chat', outbound: true }],
    ['send_message', { target: 'matrix:!x' }, undefined, { text: 'leaves this computer → matrix', outbound: true }],
    [
      'write_file',
      { overwrite: true },
      undefined,
      { text: 'stays on this computer · overwrites the existing file', outbound: false },
    ],
    ['write_file', { overwrite: 'yes' }, undefined, { text: 'stays on this computer', outbound: false }],
    ['run_shell', {}, undefined, { text: 'stays on this computer', outbound: false }],
  ])('approvalScope(%s, %j, %s)', (name, args, category, expected) => {
    expect(approvalScope(name, args, category, 'en')).toEqual(expected);
  });
});

describe('preview shape', () => {
  it.each([
    ['short text', 'a\nb', { long: false, collapsed: 'a\nb', lineCount: 2 }],
    ['six lines', '1\n2\n3\n4\n5\n6', { long: true, collapsed: '1\n2\n3\n4\n5', lineCount: 6 }],
    ['one long line', 'z'.repeat(500), { long: true, collapsed: 'z'.repeat(420) + '…', lineCount: 1 }],
    [
      'trailing space at the cut',
      'w'.repeat(418) + '   ' + 'q'.repeat(100),
      { long: true, collapsed: 'w'.repeat(418) + '…', lineCount: 1 },
    ],
  ])('%s', (_name, text, expected) => expect(previewShape(text)).toEqual(expected));
});
