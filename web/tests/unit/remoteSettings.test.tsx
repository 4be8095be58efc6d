import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { remoteCatalog } from '../../src/i18n/feature/remoteCatalog';
import { LOCALES } from '../../src/i18n/locales';
import { setLocale } from '../../src/i18n/localeStore';
import { RemoteSettings } from '../../src/remote/RemoteSettings';
import {
  countdownText,
  qrDrawSize,
  qrImage,
  remainingSeconds,
  statusLineKey,
  type RemoteSnapshot,
} from '../../src/remote/remoteModel';
import type { RemoteTiming } from '../../src/remote/timing';
import { installFakeShell, removeFakeShell, settle } from './settingsFakeShell';

const NOW = 1_765_000_000;
const TIMING: RemoteTiming = { clockMs: 1000, refreshMs: 2000, now: () => Date.now() };
const OFF: RemoteSnapshot = { enabled: false, status: 'disabled', devices: [], pairing: null };
const READY: RemoteSnapshot = { ...OFF, enabled: true, status: 'ready' };
const pairing = (over: Record<string, unknown> = {}) => ({
  ...READY,
  status: 'pairing',
  pairing: { pairing_id: 'p1', expires_at: NOW + 125, qr_svg: '<svg id="q"/>', mobile_key_id: null, ...over },
});
const DEVICES = [
  {
    id: 'r1',
    name: 'Pixel of Ana',
    platform: 'android',
    app_version: '1.2.0',
    paired_at: NOW - 99,
    last_seen_at: null,
    public_key_fingerprint: 'x',
    status: 'busy',
  },
  {
    id: 'r2',
    name: 'iPhone',
    platform: 'ios',
    app_version: '1.3.0',
    paired_at: NOW - 99,
    last_seen_at: NOW - 60,
    public_key_fingerprint: 'y',
    status: 'online',
  },
];

let shell: ReturnType<typeof installFakeShell>;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW * 1000);
  shell = installFakeShell();
  setLocale('en');
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

const run = async (ms = 0) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
    await settle();
  });
async function open(first: RemoteSnapshot | { error: unknown }) {
  shell.answer('remote_get_state', 'error' in first ? first : { value: first });
  const view = render(<RemoteSettings timing={TIMING} />);
  await run();
  return view;
}
const text = (view: ReturnType<typeof render>, id: string) => view.getByTestId(id).textContent;

describe('remote state derived values', () => {
  it('counts down in minutes and seconds, an expiry-less pairing counting as expired', () => {
    expect(countdownText(125)).toBe('02:05');
    expect(countdownText(0)).toBe('00:00');
    expect(countdownText(6000)).toBe('100:00');
    expect(remainingSeconds({ pairing_id: 'p', expires_at: NOW + 5 }, NOW + 9)).toBe(0);
    expect(remainingSeconds({ pairing_id: 'p', expires_at: null }, NOW)).toBe(0);
  });

  // As the shell draws it: quiet zone included, each module a square of `module` units.
  const shellSvg = (modules: number, module: number) =>
    `<svg xmlns="http://www.w3.org/2000/svg" width="${modules * module}" height="${modules * module}" viewBox="0 0 ${modules * module} ${modules * module}" shape-rendering="crispEdges"><rect width="1" height="1" fill="#ffffff"/><path fill="#111827" d="M${4 * module} ${4 * module}h${module}v${module}h-${module}z"/></svg>`;

  it.each([
    [shellSvg(95, 3), 380],
    [shellSvg(57, 5), 228],
    [shellSvg(29, 9), 168],
    ['<svg id="q"/>', 168],
    [null, 168],
  ])('draws the code at four pixels per module at least: %#', (svg, size) => {
    expect(qrDrawSize(svg)).toBe(size);
  });

  it('encodes the QR picture as a data URL', () => {
    expect(qrImage({ pairing_id: 'p', qr_svg: '<svg a="1 2"/>' })).toBe(
      'data:image/svg+xml;charset=utf-8,%3Csvg%20a%3D%221%202%22%2F%3E',
    );
    expect(qrImage({ pairing_id: 'p', qr_svg: null })).toBeNull();
    expect(qrImage(null)).toBeNull();
  });

  const LINES: Array<[Partial<RemoteSnapshot>, string]> = [
    [{ enabled: true, status: 'pairing' }, 'statusPairing'],
    [{ enabled: true, status: 'awaiting_confirmation' }, 'statusAwaiting'],
    [{ enabled: true, status: 'connecting' }, 'statusReady'],
    [{ enabled: true, status: 'online' }, 'statusReady'],
    [{ enabled: false, status: 'disabled' }, 'statusDisabled'],
  ];
  for (const [snapshot, key] of LINES) {
    it(`status ${snapshot.status} (enabled ${snapshot.enabled}) reads ${key}`, () => {
      expect(statusLineKey({ ...OFF, ...snapshot })).toBe(key);
    });
  }

  it('the remote catalog carries its 41 keys in every locale, translated', () => {
    expect(remoteCatalog.keys).toHaveLength(41);
    for (const code of LOCALES)
      expect(remoteCatalog.translate(code, 'errorActionDetail', { detail: 'D' })).toContain('D');
    for (const code of LOCALES.filter((c) => c !== 'en'))
      expect(remoteCatalog.translate(code, 'noDevicesHelp')).not.toBe(remoteCatalog.translate('en', 'noDevicesHelp'));
  });
});

describe('RemoteSettings', () => {
  it('shows loading, then the load error when the first read fails', async () => {
    shell.answer('remote_get_state', { hold: true });
    const view = render(<RemoteSettings timing={TIMING} />);
    expect(view.container.textContent).toContain('Loading Remote settings…');
    await act(async () => {
      shell.release('remote_get_state', { error: 'Remote state lock is unavailable' });
      await settle();
    });
    expect(view.getByRole('alert').textContent).toBe('Couldn’t load Remote settings. Remote state lock is unavailable');
    expect(view.container.textContent).toContain('Loading Remote settings…');
  });

  it('switches remote access on with the exact argument and takes the answer', async () => {
    const view = await open(OFF);
    expect(text(view, 'remote-status')).toBe('Off');
    expect((view.getByText('Add device') as HTMLButtonElement).disabled).toBe(true);
    shell.answer('remote_set_enabled', { value: READY });
    await act(async () => {
      fireEvent.click(view.getByTestId('remote-switch'));
      await settle();
    });
    expect(shell.named('remote_set_enabled').map((c) => c.args)).toEqual([{ enabled: true }]);
    expect(text(view, 'remote-status')).toBe('Ready to pair');
    expect((view.getByText('Add device') as HTMLButtonElement).disabled).toBe(false);
    expect(view.container.textContent).toContain('No paired devices');
  });

  it('keeps the last snapshot and shows the action error when a command fails', async () => {
    const view = await open(READY);
    shell.answer('remote_start_pairing', { error: 'Remote state lock is unavailable' });
    await act(async () => {
      fireEvent.click(view.getByText('Add device'));
      await settle();
    });
    expect(view.getByRole('alert').textContent).toBe(
      'Couldn’t update Remote settings. Remote state lock is unavailable',
    );
    expect(text(view, 'remote-status')).toBe('Ready to pair');
    shell.answer('remote_start_pairing', { error: { code: 1 } });
    await act(async () => {
      fireEvent.click(view.getByText('Add device'));
      await settle();
    });
    expect(view.getByRole('alert').textContent).toBe('Couldn’t update Remote settings.');
  });

  it('pairs: QR, countdown, refresh every two seconds until the claim, then approval', async () => {
    shell.answer('remote_refresh_pairing', { value: pairing() });
    const view = await open(READY);
    shell.answer('remote_start_pairing', { value: pairing() });
    await act(async () => {
      fireEvent.click(view.getByText('Add device'));
      await settle();
    });
    const img = view.getByAltText('Tenvora Remote pairing QR code') as HTMLImageElement;
    expect(img.src).toBe(qrImage(pairing().pairing));
    expect(text(view, 'remote-countdown')).toBe('Expires in 02:05');
    expect(text(view, 'remote-status')).toBe('Waiting for scan');
    expect((view.getByText('Add device') as HTMLButtonElement).disabled).toBe(true);
    expect(shell.named('remote_refresh_pairing')).toHaveLength(1);
    await run(2000);
    expect(shell.named('remote_refresh_pairing')).toHaveLength(2);
    expect(text(view, 'remote-countdown')).toBe('Expires in 02:03');

    const claimed = { ...pairing({ mobile_key_id: 'KeyIdOfThePhone0000000' }), status: 'awaiting_confirmation' };
    shell.answer('remote_refresh_pairing', { value: claimed });
    await run(2000);
    expect(view.getByTestId('remote-confirm').textContent).toContain('KeyIdOfThePhone0000000');
    expect(text(view, 'remote-status')).toBe('Approval required');
    const refreshes = shell.named('remote_refresh_pairing').length;
    await run(10_000);
    expect(shell.named('remote_refresh_pairing')).toHaveLength(refreshes);

    shell.answer('remote_confirm_pairing', { value: { ...READY, status: 'connecting', devices: DEVICES } });
    await act(async () => {
      fireEvent.click(view.getByText('Approve device'));
      await settle();
    });
    expect(view.queryByTestId('remote-pairing')).toBeNull();
    expect(view.getAllByTestId('remote-device')).toHaveLength(2);
    expect(text(view, 'remote-status')).toBe('Ready to pair');
  });

  it('at expiry shows "Code expired", disables copy, stops refreshing and reloads the state once', async () => {
    shell.answer('remote_refresh_pairing', { error: 'Relay is unreachable' });
    const view = await open(pairing({ expires_at: NOW + 3 }));
    expect(shell.named('remote_get_state')).toHaveLength(1);
    await run(3000);
    expect(text(view, 'remote-countdown')).toBe('Code expired');
    expect((view.getByText('Copy pairing code') as HTMLButtonElement).disabled).toBe(true);
    expect(view.queryByRole('alert')).toBeNull();
    const refreshes = shell.named('remote_refresh_pairing').length;
    await run(10_000);
    expect(shell.named('remote_refresh_pairing')).toHaveLength(refreshes);
    expect(shell.named('remote_get_state')).toHaveLength(2);
  });

  it('copies the code, says so until the pairing changes, and cancels', async () => {
    shell.answer('remote_refresh_pairing', { value: pairing() });
    const view = await open(pairing());
    shell.answer('remote_copy_pairing_code', { value: pairing() });
    await act(async () => {
      fireEvent.click(view.getByText('Copy pairing code'));
      await settle();
    });
    expect(view.getByText('Pairing code copied')).toBeTruthy();
    act(() => shell.emit('tenvora-remote-state-changed', pairing({ pairing_id: 'p2' })));
    await run();
    expect(view.getByText('Copy pairing code')).toBeTruthy();
    shell.answer('remote_cancel_pairing', { value: READY });
    await act(async () => {
      fireEvent.click(view.getByText('Cancel'));
      await settle();
    });
    expect(view.queryByTestId('remote-pairing')).toBeNull();
    expect(shell.named('remote_cancel_pairing')).toHaveLength(1);
  });

  it.each([
    [{ platform: 'unknown', app_version: '0', last_seen_at: null }, 'Not seen yet'],
    [{ platform: 'unknown', app_version: '0', last_seen_at: 0 }, 'Not seen yet'],
    [{ platform: 'ios', app_version: '0', last_seen_at: null }, 'ios · Not seen yet'],
    [{ platform: 'ios', app_version: '1.4.0', last_seen_at: null }, 'ios 1.4.0 · Not seen yet'],
  ])('shows a phone that has not reported itself by its paired name only: %j', async (fields, meta) => {
    const view = await open({ ...READY, devices: [{ id: 'd9', name: 'Mobile device', status: 'offline', ...fields }] });
    const row = view.getByTestId('remote-device');
    expect(row.querySelector('.remote-device-name')!.textContent).toBe('Mobile device');
    expect(row.querySelector('.remote-device-meta')!.textContent).toBe(meta);
  });

  it('lists devices with status and last seen, and revokes only after confirmation', async () => {
    const view = await open({ ...READY, status: 'online', devices: DEVICES });
    const rows = view.getAllByTestId('remote-device');
    expect(rows[0].textContent).toContain('Working');
    expect(rows[0].querySelector('.remote-device-meta')!.textContent).toBe('android 1.2.0 · Not seen yet');
    expect(rows[1].textContent).toContain('Online');
    expect(rows[1].textContent).toContain(
      `Last seen ${new Date((NOW - 60) * 1000).toLocaleString('en', { dateStyle: 'medium', timeStyle: 'short' })}`,
    );
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    shell.answer('remote_revoke_device', { value: { ...READY, devices: [DEVICES[1]] } });
    await act(async () => {
      fireEvent.click(rows[0].querySelector('button')!);
      await settle();
    });
    expect(confirm).toHaveBeenLastCalledWith('Revoke access for Pixel of Ana?');
    expect(shell.named('remote_revoke_device')).toHaveLength(0);
    await act(async () => {
      fireEvent.click(rows[0].querySelector('button')!);
      await settle();
    });
    expect(shell.named('remote_revoke_device').map((c) => c.args)).toEqual([{ deviceId: 'r1' }]);
    expect(view.getAllByTestId('remote-device')).toHaveLength(1);
  });

  it('takes pushed snapshots, and renews the load and the listener when the locale changes', async () => {
    const view = await open(READY);
    act(() => shell.emit('tenvora-remote-state-changed', { ...READY, devices: DEVICES }));
    await run();
    expect(view.getAllByTestId('remote-device')).toHaveLength(2);
    expect(shell.listenerCount('tenvora-remote-state-changed')).toBe(1);
    await act(async () => {
      setLocale('fr');
      await settle();
    });
    expect(shell.named('remote_get_state')).toHaveLength(2);
    expect(shell.listenerCount('tenvora-remote-state-changed')).toBe(1);
    view.unmount();
    expect(shell.listenerCount('tenvora-remote-state-changed')).toBe(0);
  });
});
