import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DisconnectButton } from '../../src/integrations/DisconnectButton';

afterEach(cleanup);

describe('DisconnectButton', () => {
  it.each([
    ['answers', (settle: { resolve: () => void }) => settle.resolve()],
    ['fails', (settle: { reject: () => void }) => settle.reject()],
  ])('stays disabled until the request %s, then reports once and is enabled again', async (_what, finish) => {
    let settle = { resolve: () => {}, reject: () => {} };
    const disconnect = vi.fn(
      () => new Promise<void>((resolve, reject) => (settle = { resolve, reject: () => reject(new Error('down')) })),
    );
    const onDone = vi.fn();
    render(<DisconnectButton disconnect={disconnect} onDone={onDone} />);
    const button = screen.getByRole('button', { name: 'Disconnect' }) as HTMLButtonElement;
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    expect(onDone).not.toHaveBeenCalled();
    await act(async () => finish(settle));
    expect(button.disabled).toBe(false);
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(disconnect).toHaveBeenCalledTimes(1);
  });
});
