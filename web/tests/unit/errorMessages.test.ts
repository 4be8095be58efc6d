import { afterEach, describe, expect, it } from 'vitest';
import { invokeRequired } from '../../src/boot/bridge';
import {
  locationErrorMessage,
  rootsErrorMessage,
  skillErrorMessage,
  voiceErrorMessage,
} from '../../src/shared/errors/errorMessages';

// The shell's answer as the window's bridge hands it on: the text the shell sends, parsed, and
// its error thrown as it came.
function shellAnswering(text: string) {
  window.hostBridge = {
    core: {
      invoke: async () => {
        const parsed = JSON.parse(text);
        if (parsed.ok) return parsed.value;
        throw parsed.error;
      },
    },
  };
}

describe('voiceErrorMessage', () => {
  afterEach(() => {
    delete window.hostBridge;
  });

  const UNSUPPORTED = 'Voice Input is not supported on this device.';
  const BUSY = 'The local voice model is already downloading.';
  // A kind the page has words for shows them in the locale; any other kind shows the shell's text.
  it.each([
    ['unsupported', UNSUPPORTED, 'en', 'Voice input is not supported on this device.'],
    ['unsupported', UNSUPPORTED, 'ja', 'このデバイスでは音声入力を利用できません。'],
    ['unsupported', UNSUPPORTED, 'fr', 'La saisie vocale n’est pas prise en charge sur cet appareil.'],
    ['unsupported', '', 'zh-Hans', '此设备不支持语音输入。'],
    ['busy', BUSY, 'en', `Voice input failed. Details: ${BUSY}`],
    ['busy', BUSY, 'ja', `音声入力に失敗しました。詳細: ${BUSY}`],
    [
      'other',
      '  Voice model download canceled.  ',
      'fr',
      'La saisie vocale a échoué. Détails : Voice model download canceled.',
    ],
    [
      'timed_out',
      'Could not open the microphone: the sound server did not answer in time.',
      'en',
      'Voice input failed. Details: Could not open the microphone: the sound server did not answer in time.',
    ],
    ['a_kind_yet_unknown', 'Something new', 'en', 'Voice input failed. Details: Something new'],
    ['other', '   ', 'ja', '音声入力に失敗しました。'],
    ['other', '', 'en', 'Voice input failed.'],
  ])('a failure of the kind %s (%j) in %s', async (kind, message, locale, expected) => {
    shellAnswering(JSON.stringify({ ok: false, error: { kind, message } }));
    const failure = await invokeRequired('start_dictation').then(
      () => 'resolved',
      (e: unknown) => e,
    );
    expect(voiceErrorMessage(locale, failure)).toBe(expected);
  });

  // Texts are never matched: only a kind chooses the page's own words.
  it.each([
    [UNSUPPORTED, `Voice input failed. Details: ${UNSUPPORTED}`],
    ['Voice Input requires macOS 12 or newer.', 'Voice input failed. Details: Voice Input requires macOS 12 or newer.'],
    [new Error('No microphone is available.'), 'Voice input failed. Details: No microphone is available.'],
    [{ code: 1 }, 'Voice input failed.'],
    [undefined, 'Voice input failed.'],
  ])('%j without a kind', (failure, expected) => {
    expect(voiceErrorMessage('en', failure)).toBe(expected);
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
