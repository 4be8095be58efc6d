import type { ReactNode } from 'react';
import { conversationCatalog } from '../../i18n/feature/conversationCatalog';

/**
 * Where a screen sits: the main view, a panel inside a view, a dialog over the window, or a slot
 * that takes no room of its own until its part is here.
 */
export type ScreenShape = 'view' | 'panel' | 'dialog' | 'slot';

function Frame({ shape, busy, children }: { shape: ScreenShape; busy: boolean; children?: ReactNode }) {
  const body = (
    <div
      className={`screen-slot screen-slot-${shape}`}
      aria-busy={busy || undefined}
      data-testid={busy ? 'screen-pending' : 'screen-failed'}
    >
      {children}
    </div>
  );
  return shape === 'dialog' ? <div className="screen-slot-backdrop">{body}</div> : body;
}

/** Holds the screen's place while its code arrives; empty, so nothing flashes on a fast load. */
export function ScreenPending({ shape }: { shape: ScreenShape }) {
  return shape === 'slot' ? null : <Frame shape={shape} busy />;
}

export function ScreenLoadFailed({ shape, onRetry }: { shape: ScreenShape; onRetry: () => void }) {
  const tb = conversationCatalog.useFeatureI18n();
  return (
    <Frame shape={shape} busy={false}>
      <div className="screen-failed" role="alert">
        <p>{tb('screen.loadFailed')}</p>
        <button type="button" className="screen-retry" onClick={onRetry}>
          {tb('screen.retry')}
        </button>
      </div>
    </Frame>
  );
}
