import type { LinkStatus } from '../api/sessionLink';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';

/** Says what the session socket is doing when it is not simply open. */
export function ConnectionLine({ status, onReconnect }: { status: LinkStatus | null; onReconnect: () => void }) {
  const tb = conversationCatalog.useFeatureI18n();
  if (!status) return null;
  const lost =
    status.kind === 'waiting' || status.kind === 'syncing' || (status.kind === 'connecting' && status.afterLoss);
  if (!lost && status.kind !== 'offline') return null;
  const offline = status.kind === 'offline';
  return (
    <div
      className={`connection-line${offline ? ' offline' : ''}`}
      role="status"
      data-testid="connection-line"
      data-state={status.kind}
    >
      <span>{tb(offline ? 'connection.offline' : 'connection.reconnecting')}</span>
      {(offline || status.kind === 'waiting') && (
        <button type="button" className="link-button" onClick={onReconnect}>
          {tb('connection.retry')}
        </button>
      )}
    </div>
  );
}
