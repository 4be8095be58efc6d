import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Updater } from '../../src/settings/useUpdater';
import { UpdateCheck } from '../../src/sidebar/UpdateCheck';

afterEach(cleanup);

const updater = (over: Partial<Updater> = {}): Updater => ({
  update: null,
  phase: 'idle',
  checking: false,
  feedback: null,
  checkNow: vi.fn(() => Promise.resolve()),
  install: vi.fn(),
  dismiss: vi.fn(),
  ...over,
});

describe('the sidebar’s update check', () => {
  it.each<
    [
      string,
      Partial<Updater>,
      { label: string; spinning: boolean; dot: boolean; disabled: boolean; bubble: string | null },
    ]
  >([
    ['idle', {}, { label: 'Check for updates', spinning: false, dot: false, disabled: false, bubble: null }],
    ['checking', { checking: true }, { label: 'Checking…', spinning: true, dot: false, disabled: true, bubble: null }],
    [
      'an update known',
      { update: { version: '0.2.0', notes: '' } },
      { label: 'Check for updates · v0.2.0', spinning: false, dot: true, disabled: false, bubble: null },
    ],
    [
      'installing',
      { update: { version: '0.2.0', notes: '' }, phase: 'installing' },
      { label: 'Check for updates · v0.2.0', spinning: false, dot: true, disabled: true, bubble: null },
    ],
    [
      'on the latest',
      { feedback: 'latest' },
      {
        label: 'Check for updates',
        spinning: false,
        dot: false,
        disabled: false,
        bubble: "You're on the latest version.",
      },
    ],
    [
      'a failed check',
      { feedback: 'checkError' },
      {
        label: 'Check for updates',
        spinning: false,
        dot: false,
        disabled: false,
        bubble: "Couldn't check right now — try again later.",
      },
    ],
  ])('%s', (_name, state, shown) => {
    const view = render(<UpdateCheck updater={updater(state)} inShell />);
    const button = view.getByTestId('update-check') as HTMLButtonElement;
    expect({
      label: button.querySelector('.update-check-label')!.textContent,
      spinning: !!button.querySelector('svg[data-icon="refresh"].spinning'),
      dot: !!view.queryByTestId('update-dot'),
      disabled: button.disabled,
      bubble: view.queryByTestId('update-bubble')?.textContent ?? null,
    }).toEqual(shown);
  });

  it('checks now on a click, and is not drawn outside the shell', () => {
    const u = updater();
    const view = render(<UpdateCheck updater={u} inShell />);
    fireEvent.click(view.getByTestId('update-check'));
    expect(u.checkNow).toHaveBeenCalledTimes(1);
    cleanup();
    expect(render(<UpdateCheck updater={u} inShell={false} />).container.innerHTML).toBe('');
  });
});
