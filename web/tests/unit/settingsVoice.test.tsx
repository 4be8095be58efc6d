import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../../src/i18n/localeStore';
import { VoiceSettings } from '../../src/settings/VoiceSettings';
import { downloadFigures, formatMiB } from '../../src/settings/voiceModel';
import { installFakeShell, removeFakeShell, settle } from './settingsFakeShell';

const BASE = {
  recording: false,
  model_installed: false,
  model_verified: false,
  test_passed: false,
  download_in_progress: false,
  model_name: 'Whisper Base English (local)',
  model_bytes: 147_964_211,
  supported: true,
  device_summary: 'macOS 14.5 · Apple Silicon',
  compatibility_reason: null,
};
const VERIFIED = { ...BASE, model_installed: true, model_verified: true };

let shell: ReturnType<typeof installFakeShell>;
let stopFollowing = () => undefined as void;
beforeEach(() => {
  shell = installFakeShell();
  setLocale('en');
});
afterEach(() => {
  stopFollowing();
  cleanup();
  removeFakeShell();
});

async function open() {
  const changes: unknown[] = [];
  const follow = (e: Event) => changes.push((e as CustomEvent).detail);
  window.addEventListener('fennimor:voice-input-changed', follow);
  stopFollowing = () => window.removeEventListener('fennimor:voice-input-changed', follow);
  const view = render(<VoiceSettings />);
  await act(settle);
  return { view, changes };
}
const click = async (view: ReturnType<typeof render>, label: string) =>
  act(async () => {
    fireEvent.click(view.getByText(label));
    await settle();
  });
const alertText = (view: ReturnType<typeof render>) => view.queryByRole('alert')?.textContent ?? null;

describe('sizes', () => {
  const SIZES: Array<[number | undefined, string]> = [
    [147_964_211, '141 MiB'],
    [0, '0 MiB'],
    [undefined, '0 MiB'],
    [1_572_864, '2 MiB'],
  ];
  for (const [bytes, shown] of SIZES) it(`${bytes} bytes show as ${shown}`, () => expect(formatMiB(bytes)).toBe(shown));

  it('takes the progress total, then the model size, then 1, and caps the percentage', () => {
    expect(downloadFigures({ downloaded_bytes: 50, total_bytes: 200 }, VERIFIED).percent).toBe(25);
    expect(downloadFigures({ downloaded_bytes: 50, total_bytes: 0 }, { model_bytes: 100 }).total).toBe(100);
    expect(downloadFigures({ downloaded_bytes: 5, total_bytes: 0 }, null)).toEqual({
      downloaded: 5,
      total: 1,
      percent: 100,
    });
  });
});

describe('VoiceSettings', () => {
  it('outside the desktop shell shows only the desktop-app card and calls nothing', async () => {
    removeFakeShell();
    const { view } = await open();
    expect(view.container.textContent).toContain('Voice Input setup is available in the Tenvora desktop app.');
    expect(view.queryByText('Download model')).toBeNull();
  });

  it('when the dictation commands are missing, the status stays unknown and nothing can start', async () => {
    // The fake shell answers unknown commands as the framework does: "Command … not found".
    const { view, changes } = await open();
    expect(shell.named('get_dictation_status')).toHaveLength(1);
    expect(view.getByTestId('voice-device').textContent).toContain('Checking compatibility…');
    expect(view.getByTestId('voice-model').textContent).toContain('Local voice model · 141 MiB');
    expect((view.getByText('Download model') as HTMLButtonElement).disabled).toBe(true);
    expect((view.getByText('Test microphone') as HTMLButtonElement).disabled).toBe(true);
    expect(alertText(view)).toBeNull();
    expect(changes).toEqual([]);
  });

  it('a download the shell cannot run shows the mapped failure', async () => {
    shell.answer('get_dictation_status', { value: BASE });
    const { view } = await open();
    await click(view, 'Download model');
    expect(alertText(view)).toBe('Voice input failed. Details: Command download_dictation_model not found');
    expect(view.getByText('Download model')).toBeTruthy();
    expect(shell.named('get_dictation_status')).toHaveLength(2);
  });

  it('downloads with progress, cancels, and shows the cancellation as a failure', async () => {
    shell.answer('get_dictation_status', { value: BASE });
    shell.answer('download_dictation_model', { hold: true });
    shell.answer('cancel_dictation_model_download', { value: null });
    const { view } = await open();
    await click(view, 'Download model');
    expect(view.getByTestId('voice-progress').textContent).toContain('0 MiB of 141 MiB');
    act(() => shell.emit('dictation-download-progress', { downloaded_bytes: 73_982_105, total_bytes: 147_964_211 }));
    expect(view.getByTestId('voice-progress').textContent).toContain('71 MiB of 141 MiB');
    expect(view.getByTestId('voice-progress').textContent).toContain('50%');
    await click(view, 'Cancel');
    expect(shell.named('cancel_dictation_model_download')).toHaveLength(1);
    await act(async () => {
      shell.release('download_dictation_model', { error: 'Voice model download canceled.' });
      await settle();
    });
    expect(alertText(view)).toBe('Voice input failed. Details: Voice model download canceled.');
    expect(view.queryByTestId('voice-progress')).toBeNull();
  });

  it('verifies an installed, unverified model at once', async () => {
    shell.answer('get_dictation_status', { value: { ...BASE, model_installed: true } });
    shell.answer('verify_dictation_model', { hold: true });
    const { view, changes } = await open();
    expect(view.getByText('Verifying…')).toBeTruthy();
    expect(view.queryByText('Download model')).toBeNull();
    await act(async () => {
      shell.release('verify_dictation_model', { value: VERIFIED });
      await settle();
    });
    expect(view.getByTestId('voice-model').textContent).toContain('Installed and verified · 141 MiB');
    expect(view.getByText('Verified')).toBeTruthy();
    expect(changes.at(-1)).toEqual(VERIFIED);
  });

  it('tests the microphone: start, stop, transcript, passed', async () => {
    shell.answer('get_dictation_status', { value: VERIFIED });
    shell.answer('start_dictation', { value: { ...VERIFIED, recording: true } });
    shell.answer('stop_dictation', { value: '  hello there ' });
    shell.answer('mark_dictation_test_passed', { value: { ...VERIFIED, test_passed: true } });
    const { view } = await open();
    await click(view, 'Test microphone');
    expect(view.container.textContent).toContain('● Listening… speak a short phrase, then stop.');
    await click(view, 'Stop and check');
    expect(view.container.textContent).toContain('“hello there”');
    expect(view.getByText('● Ready')).toBeTruthy();
    expect(view.getByText('Test again')).toBeTruthy();
    expect(shell.calls.map((c) => c.command)).toEqual([
      'get_dictation_status',
      'start_dictation',
      'stop_dictation',
      'mark_dictation_test_passed',
    ]);
  });

  it('a blank recording says no speech was detected and does not mark the test', async () => {
    shell.answer('get_dictation_status', { value: { ...VERIFIED, recording: true } });
    shell.answer('stop_dictation', { value: '   ' });
    const { view } = await open();
    await click(view, 'Stop and check');
    expect(alertText(view)).toBe('No speech was detected. Try again and speak for a little longer.');
    expect(shell.named('mark_dictation_test_passed')).toHaveLength(0);
  });

  // The shell gives a reason only for a computer that cannot run voice input.
  it.each([
    ['en', 'Voice input is not supported on this device.'],
    ['ja', 'このデバイスでは音声入力を利用できません。'],
  ])('an unsupported computer is told so in %s', async (locale, text) => {
    setLocale(locale as 'en' | 'ja');
    shell.answer('get_dictation_status', {
      value: { ...BASE, supported: false, compatibility_reason: 'Voice Input is not supported on this device.' },
    });
    const { view } = await open();
    expect(view.getByTestId('voice-device').querySelector('.settings-danger')?.textContent).toBe(text);
  });

  it('a refused start shows the text of its kind', async () => {
    shell.answer('get_dictation_status', { value: VERIFIED });
    shell.answer('start_dictation', {
      error: { kind: 'unsupported', message: 'Voice Input is not supported on this device.' },
    });
    const { view } = await open();
    await click(view, 'Test microphone');
    expect(alertText(view)).toBe('Voice input is not supported on this device.');
  });

  it('delete asks first; repair deletes and downloads again; a failed delete downloads nothing', async () => {
    shell.answer('get_dictation_status', { value: VERIFIED });
    shell.queue('delete_dictation_model', { value: BASE }, { error: 'Could not remove /m/model.bin: busy' });
    shell.answer('download_dictation_model', { value: VERIFIED });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false);
    const { view } = await open();
    await click(view, 'Delete');
    expect(confirm).toHaveBeenCalledWith('Delete the local Whisper model and disable Voice Input?');
    expect(shell.named('delete_dictation_model')).toHaveLength(0);
    await click(view, 'Repair');
    expect(shell.calls.map((c) => c.command).slice(1)).toEqual(['delete_dictation_model', 'download_dictation_model']);
    await click(view, 'Repair');
    expect(alertText(view)).toBe('Voice input failed. Details: Could not remove /m/model.bin: busy');
    expect(shell.named('download_dictation_model')).toHaveLength(1);
  });
});
