import { describe, expect, it } from 'vitest';
import {
  locationErrorMessage,
  rootsErrorMessage,
  skillErrorMessage,
  voiceErrorMessage,
} from '../../src/shared/errors/errorMessages';

describe('voiceErrorMessage', () => {
  it.each([
    ['', 'Voice input failed.'],
    ['   ', 'Voice input failed.'],
    [undefined, 'Voice input failed.'],
    ['Requires an apple silicon mac', 'Apple Silicon is required.'],
    ['Voice Input requires macOS 12 or newer.', 'macOS 12 or later is required.'],
    ['needs a 64-bit x64 Windows build', 'A 64-bit Windows processor is required.'],
    ['Windows 10 22H2 or Windows 11 needed', 'Windows 10 22H2 or Windows 11 is required.'],
    ['only supported on macOS and Windows', 'Voice input is available on supported macOS and Windows devices.'],
    ['Voice Input is not supported on this device.', 'Voice input is not supported on this device.'],
    ['  Voice model download canceled.  ', 'Voice input failed. Details: Voice model download canceled.'],
  ])('%j', (input, expected) => {
    expect(voiceErrorMessage('en', input)).toBe(expected);
  });
});

describe('rootsErrorMessage', () => {
  it.each([
    ['', 'Could not update folders.'],
    ['not a directory: /tmp/x', 'This path is not a folder: /tmp/x'],
    ['Not A Directory:/srv/data', 'This path is not a folder: /srv/data'],
    ['not a directory:', 'Could not update folders. Details: not a directory:'],
    ['error: not a directory: /x', 'Could not update folders. Details: error: not a directory: /x'],
    ['Cannot remove the primary scratch directory', 'The primary folder cannot be removed.'],
    ['disk full', 'Could not update folders. Details: disk full'],
  ])('%j', (input, expected) => {
    expect(rootsErrorMessage('en', input)).toBe(expected);
  });
});

describe('skillErrorMessage', () => {
  it.each([
    ['', 'Could not update the skill.'],
    ['No archive supplied', 'The skill archive is invalid or unreadable.'],
    ['invalid archive encoding', 'The skill archive is invalid or unreadable.'],
    ['A one-line description is required', 'Enter a one-line description.'],
    ['Skill instructions are required', 'Enter skill instructions.'],
    ["File is outside this session's folders: /etc/x", 'One of the skill files is unavailable or unreadable.'],
    ['Unreadable file', 'One of the skill files is unavailable or unreadable.'],
    ['Not a file', 'One of the skill files is unavailable or unreadable.'],
    ['Duplicate bundled filename: a.md', 'The skill contains a duplicate file name.'],
    ['boom', 'Could not update the skill. Details: boom'],
  ])('%j', (input, expected) => {
    expect(skillErrorMessage('en', input)).toBe(expected);
  });
});

describe('locationErrorMessage', () => {
  it.each([
    ['', 'Could not save the workspace location.'],
    [' read-only file system ', 'Could not save the workspace location. Details: read-only file system'],
  ])('%j', (input, expected) => {
    expect(locationErrorMessage('en', input)).toBe(expected);
  });

  it('speaks the given locale', () => {
    expect(rootsErrorMessage('ja', 'not a directory: /tmp/x')).toBe('このパスはフォルダではありません: /tmp/x');
  });
});
