// Screens whose code arrives on first use: the placeholder, the failure with its retry, and the
// screen's own texts in the current locale before it draws.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

/** A module fetch the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const Greeting = ({ name }: { name: string }) => <p data-testid="greeting">Hello {name}</p>;

async function freshLazy() {
  vi.resetModules();
  await import('../../src/i18n/mainCatalog');
  await import('../../src/i18n/feature/conversationCatalog');
  return (await import('../../src/shared/lazy/lazyScreen')).lazyScreen;
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(cleanup);

describe('lazyScreen', () => {
  it('holds the place with an empty placeholder of its shape, then draws the screen with its props', async () => {
    const lazyScreen = await freshLazy();
    const fetch = deferred<typeof Greeting>();
    const Screen = lazyScreen(() => fetch.promise, 'panel');
    const { container } = render(<Screen name="Ada" />);
    const slot = container.querySelector('.screen-slot-panel');
    expect(slot?.getAttribute('aria-busy')).toBe('true');
    expect(slot?.textContent).toBe('');
    expect(Screen.loaded()).toBe(false);

    await act(async () => fetch.resolve(Greeting));
    expect(screen.getByTestId('greeting').textContent).toBe('Hello Ada');
    expect(container.querySelector('.screen-slot')).toBeNull();
  });

  it('fetches once and draws at once on every later opening', async () => {
    const lazyScreen = await freshLazy();
    const load = vi.fn(async () => Greeting);
    const Screen = lazyScreen(load);
    const first = render(<Screen name="one" />);
    await screen.findByTestId('greeting');
    first.unmount();
    render(<Screen name="two" />);
    expect(screen.getByTestId('greeting').textContent).toBe('Hello two');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('shows a failed fetch with a retry that fetches again', async () => {
    const lazyScreen = await freshLazy();
    let attempts = 0;
    const Screen = lazyScreen(async () => {
      attempts++;
      if (attempts === 1) throw new TypeError('Failed to fetch dynamically imported module');
      return Greeting;
    });
    render(<Screen name="again" />);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('This screen could not be loaded.');
    expect(screen.queryByTestId('greeting')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect((await screen.findByTestId('greeting')).textContent).toBe('Hello again');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(attempts).toBe(2);
  });

  it('speaks the current locale in its failure', async () => {
    localStorage.setItem('tenvora:locale', 'fr');
    const lazyScreen = await freshLazy();
    const { ensureLocale } = await import('../../src/i18n/localeLoading');
    await ensureLocale('fr');
    const Screen = lazyScreen(async () => {
      throw new TypeError('offline');
    });
    render(<Screen />);
    expect((await screen.findByRole('alert')).textContent).toContain('Impossible de charger cet écran.');
    expect(screen.getByRole('button').textContent).toBe('Réessayer');
  });

  it("brings the screen's own catalog to the current locale before it draws", async () => {
    localStorage.setItem('tenvora:locale', 'ja');
    const lazyScreen = await freshLazy();
    const Screen = lazyScreen(async () => {
      const { scheduledCatalog } = await import('../../src/i18n/feature/scheduledCatalog');
      return () => <h1>{scheduledCatalog.translate('ja', 'audit.title')}</h1>;
    });
    render(<Screen />);
    const title = await screen.findByRole('heading');
    const english = (await import('../../src/i18n/feature/scheduled/en.json')).default['audit.title'];
    expect(title.textContent).not.toBe(english);
    expect(title.textContent).toBe((await import('../../src/i18n/feature/scheduled/ja.json')).default['audit.title']);
  });
});
