import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HOW_IT_WORKS_KEY, HowItWorksPanel, nextTab, readCollapsed } from '../../src/integrations/HowItWorksPanel';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const WS = [{ account: 'Lumina', installer_user_id: 'U1', installer_name: 'Mara Quill', allowed_users: ['U1'] }];
const panel = (view: ReturnType<typeof render>) => view.getByTestId('how-it-works');

describe('how it works', () => {
  it('reaches the third tab after 16 s and then keeps replaying it', () => {
    vi.useFakeTimers();
    const view = render(<HowItWorksPanel workspaces={WS} />);
    expect(panel(view).dataset.tab).toBe('0');
    act(() => void vi.advanceTimersByTime(8000));
    expect(panel(view).dataset.tab).toBe('1');
    act(() => void vi.advanceTimersByTime(8000));
    expect(panel(view).dataset.tab).toBe('2');
    act(() => void vi.advanceTimersByTime(16000));
    expect(panel(view).dataset.tab).toBe('2');
    expect(panel(view).dataset.replay).toBe('4');
    expect(view.container.textContent).toContain("Lumina connected — you're on the People list");
    expect(view.container.textContent).toContain('Hi Mara');
  });

  it('stays on a chosen tab and stops when collapsed, remembering the collapsed flag', () => {
    vi.useFakeTimers();
    const view = render(<HowItWorksPanel workspaces={[{ account: 'Acme' }]} />);
    fireEvent.click(view.getByText('Threads stay connected'));
    act(() => void vi.advanceTimersByTime(24000));
    expect(panel(view).dataset.tab).toBe('1');
    expect(view.container.textContent).toContain("Acme connected — here's how mentions reach you.");
    fireEvent.click(view.getByText('Hide'));
    expect(localStorage.getItem(HOW_IT_WORKS_KEY)).toBe('1');
    const replays = panel(view).dataset.replay;
    act(() => void vi.advanceTimersByTime(24000));
    expect(panel(view).dataset.replay).toBe(replays);
    cleanup();
    const again = render(<HowItWorksPanel workspaces={WS} />);
    expect(again.getByText('How it works')).toBeTruthy();
    fireEvent.click(again.getByText('How it works'));
    expect(localStorage.getItem(HOW_IT_WORKS_KEY)).toBe('0');
  });

  it.each([
    [0, false, 1],
    [1, false, 2],
    [2, false, 2],
    [0, true, 0],
  ])('next tab after %i (chosen %s) is %i', (tab, chosen, expected) => expect(nextTab(tab, chosen)).toBe(expected));

  it('reads an unreadable store as expanded', () => {
    expect(
      readCollapsed({
        getItem: () => {
          throw new Error('denied');
        },
      }),
    ).toBe(false);
    expect(readCollapsed(null)).toBe(false);
  });
});
