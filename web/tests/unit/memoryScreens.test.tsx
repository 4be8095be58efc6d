import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemorySettings, UserRulesCard } from '../../src/memory';
import { fakeFetch, setGlobals } from './fakeFetch';

beforeEach(() => setGlobals({ __FENNIMOR_HTTP__: 'http://h', __FENNIMOR_API_TOKEN__: '' }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('MemorySettings', () => {
  it('shows Loading… until the settings are known and counts a failed list as empty', async () => {
    let settingsAnswer = 'not json';
    fakeFetch((url) => (url.endsWith('/v1/memory/settings') ? settingsAnswer : new Error('offline')));
    render(<MemorySettings />);
    await waitFor(() => expect(screen.getByText('Loading…')).toBeTruthy());
    settingsAnswer = JSON.stringify({ enabled: true, user_rules: '' });
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(screen.getByText(/^Nothing yet\./)).toBeTruthy());
    expect(screen.queryByText('Forget everything…')).toBeNull();
  });
});

describe('UserRulesCard', () => {
  it('sends the text untrimmed and hides the saved note after the notice time', async () => {
    const calls = fakeFetch(() => JSON.stringify({ enabled: true, user_rules: ' be brief ' }));
    const onSettings = vi.fn();
    render(<UserRulesCard settings={{ enabled: true, user_rules: '' }} onSettings={onSettings} noticeMs={40} />);
    const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: ' be brief ' } });
    fireEvent.click(save);
    await waitFor(() => expect(screen.getByRole('status')).toBeTruthy());
    expect(calls[0]).toMatchObject({ method: 'PUT', body: { user_rules: ' be brief ' } });
    expect(onSettings).toHaveBeenCalledWith({ enabled: true, user_rules: ' be brief ' });
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
  });
});
