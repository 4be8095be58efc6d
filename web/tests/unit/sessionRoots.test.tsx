import { act, cleanup, fireEvent, render, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AddFolderForm } from '../../src/shared/roots/AddFolderForm';
import { ROOTS_CHANGED, useSessionRoots } from '../../src/shared/roots/useSessionRoots';
import { fakeFetch, setGlobals } from './fakeFetch';

const readOnly = { path: '/data', writable: false, primary: false };
const primary = { path: '/main', writable: true, primary: true };

beforeEach(() => setGlobals({ __FENNIMOR_HTTP__: 'http://h', __FENNIMOR_API_TOKEN__: '' }));
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('useSessionRoots', () => {
  it('toggles a read-only folder to writable and tells other screens', async () => {
    let stored = [primary, readOnly];
    const calls = fakeFetch(() => {
      if (calls.at(-1)?.method !== 'POST') return JSON.stringify({ roots: stored });
      stored = [primary, { ...readOnly, writable: true }];
      return JSON.stringify({ ok: true, roots: stored });
    });
    const changed = vi.fn();
    window.addEventListener(ROOTS_CHANGED, changed);
    const { result } = renderHook(() => useSessionRoots('s1'));
    await waitFor(() => expect(result.current.roots).toHaveLength(2));
    await act(async () => {
      await result.current.toggleAccess(primary);
    });
    expect(calls.filter((c) => c.method === 'POST')).toHaveLength(0);
    let done = false;
    await act(async () => {
      done = await result.current.toggleAccess(readOnly);
    });
    window.removeEventListener(ROOTS_CHANGED, changed);
    expect(done).toBe(true);
    expect(calls.find((c) => c.method === 'POST')!.body).toEqual({ path: '/data', writable: true });
    expect(result.current.roots[1].writable).toBe(true);
    expect((changed.mock.calls[0][0] as CustomEvent).detail).toBe('s1');
    expect(result.current.busy).toBe(false);
  });

  it('maps a refused change to a message and reads the list again', async () => {
    const calls = fakeFetch((url) =>
      calls.at(-1)?.method === 'DELETE'
        ? '{"ok":false,"error":"cannot remove the primary scratch directory"}'
        : JSON.stringify({ roots: [primary] }),
    );
    const { result } = renderHook(() => useSessionRoots('s1'));
    await waitFor(() => expect(result.current.roots).toHaveLength(1));
    let done = true;
    await act(async () => {
      done = await result.current.removeRoot('/main');
    });
    expect(done).toBe(false);
    expect(result.current.error).toBe('The primary folder cannot be removed.');
    expect(calls.filter((c) => c.method === 'GET')).toHaveLength(2);
  });

  it('re-reads when another screen changes the same session only', async () => {
    const calls = fakeFetch(() => '{"roots":[]}');
    renderHook(() => useSessionRoots('s1'));
    await waitFor(() => expect(calls).toHaveLength(1));
    act(() => void window.dispatchEvent(new CustomEvent(ROOTS_CHANGED, { detail: 'other' })));
    act(() => void window.dispatchEvent(new CustomEvent(ROOTS_CHANGED, { detail: 's1' })));
    await waitFor(() => expect(calls).toHaveLength(2));
  });

  it('shows a failed read as an empty list with the mapped error', async () => {
    fakeFetch(() => new TypeError('Failed to fetch'));
    const { result } = renderHook(() => useSessionRoots('s1'));
    await waitFor(() => expect(result.current.error).toBe('Could not update folders. Details: Failed to fetch'));
    expect(result.current.roots).toEqual([]);
  });
});

describe('AddFolderForm', () => {
  it('adds the trimmed path with the write flag and closes', async () => {
    const onAdd = vi.fn(() => true);
    const onDismiss = vi.fn();
    const view = render(<AddFolderForm onAdd={onAdd} onDismiss={onDismiss} />);
    fireEvent.click(view.getByText('Give access to a folder'));
    const add = view.getByText('Add') as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    fireEvent.change(view.getByPlaceholderText('Choose or paste a folder path…'), {
      target: { value: '  /srv/data  ' },
    });
    fireEvent.click(view.getByLabelText('Allow writes'));
    await act(async () => void fireEvent.click(add));
    expect(onAdd).toHaveBeenCalledWith('/srv/data', true);
    expect(onDismiss).toHaveBeenCalled();
    expect(view.getByText('Give access to a folder')).toBeTruthy();
  });

  it('stays open when onAdd answers false, and Escape closes', async () => {
    const view = render(<AddFolderForm onAdd={() => false} startOpen />);
    const input = view.getByPlaceholderText('Choose or paste a folder path…');
    fireEvent.change(input, { target: { value: '/x' } });
    await act(async () => void fireEvent.keyDown(input, { key: 'Enter' }));
    expect(view.getByPlaceholderText('Choose or paste a folder path…')).toBeTruthy();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(view.queryByPlaceholderText('Choose or paste a folder path…')).toBeNull();
  });

  it('keeps Add disabled while busy', () => {
    const view = render(<AddFolderForm onAdd={() => true} startOpen busy />);
    fireEvent.change(view.getByPlaceholderText('Choose or paste a folder path…'), { target: { value: '/x' } });
    expect((view.getByText('Add') as HTMLButtonElement).disabled).toBe(true);
  });
});
