import { useEffect, useState, type ComponentType } from 'react';
import { ensureLocale } from '../../i18n/localeLoading';
import { currentLocale } from '../../i18n/localeStore';
import { ScreenLoadFailed, ScreenPending, type ScreenShape } from './ScreenPlaceholders';
import './lazy.css';

export type LazyScreen<P> = ComponentType<P> & {
  /** Fetches the screen's code (and its texts in the current locale); resolves at once when here. */
  preload: () => Promise<ComponentType<P>>;
  /** True once the code is here, so the screen draws without a placeholder. */
  loaded: () => boolean;
};

/**
 * A screen whose code arrives on first use. Until it is here a placeholder of the screen's shape
 * holds its place; a failed fetch shows what happened with a retry, which fetches again.
 */
export function lazyScreen<P extends object>(
  load: () => Promise<ComponentType<P>>,
  shape: ScreenShape = 'view',
): LazyScreen<P> {
  let component: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;

  const preload = (): Promise<ComponentType<P>> => {
    if (component) return Promise.resolve(component);
    pending ??= load()
      // A screen's own catalog registers when its code runs; its texts must be here before it draws.
      .then(async (loaded) => {
        await ensureLocale(currentLocale());
        component = loaded;
        return loaded;
      })
      .catch((error) => {
        pending = null;
        throw error;
      });
    return pending;
  };

  function Screen(props: P) {
    const [, setArrived] = useState(0);
    const [failure, setFailure] = useState<unknown>(null);
    const [attempt, setAttempt] = useState(0);
    useEffect(() => {
      if (component) return;
      let live = true;
      preload().then(
        () => live && setArrived((n) => n + 1),
        (error) => {
          console.error(error);
          if (live) setFailure(error);
        },
      );
      return () => {
        live = false;
      };
    }, [attempt]);

    if (component) {
      const Loaded = component;
      return <Loaded {...props} />;
    }
    if (failure !== null) {
      return (
        <ScreenLoadFailed
          shape={shape}
          onRetry={() => {
            setFailure(null);
            setAttempt((n) => n + 1);
          }}
        />
      );
    }
    return <ScreenPending shape={shape} />;
  }

  return Object.assign(Screen, { preload, loaded: () => component !== null });
}
