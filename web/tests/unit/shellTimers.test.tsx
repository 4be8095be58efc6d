import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AutomationToast } from '../../src/shell/AutomationToast';
import { MessageFooter } from '../../src/transcript/MessageFooter';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('automation toast', () => {
  it('closes itself after its duration, counted again from each new start', () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const toast = { title: 'Brief', sessionId: 's', workspace: '', agent: 'fennim', time: '8:00', stamp: 1 };
    const view = render(<AutomationToast toast={toast} durationMs={5000} onView={vi.fn()} onClose={onClose} />);
    expect(view.container.textContent).toContain('Brief · 8:00 run');
    act(() => void vi.advanceTimersByTime(4000));
    view.rerender(
      <AutomationToast toast={{ ...toast, stamp: 2 }} durationMs={5000} onView={vi.fn()} onClose={onClose} />,
    );
    act(() => void vi.advanceTimersByTime(4000));
    expect(onClose).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1000));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('copy button', () => {
  it('says "Copied" for its duration after a successful copy and nothing after a failure', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const view = render(<MessageFooter text="hello" copiedMs={1200} />);
    const button = view.getByTitle('Copy message');
    await act(async () => void fireEvent.click(button));
    expect(writeText).toHaveBeenCalledWith('hello');
    expect(button.textContent).toBe('Copied');
    act(() => void vi.advanceTimersByTime(1200));
    expect(button.textContent).not.toBe('Copied');
    await act(async () => void fireEvent.click(button));
    expect(button.textContent).not.toBe('Copied');
  });
});
