import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { attentionText, type Liveness } from './sidebarModel';

export function LivenessDot({ liveness }: { liveness: Liveness }) {
  const t = conversationCatalog.useFeatureI18n();
  if (!liveness) return null;
  return (
    <span
      className={`liveness-dot ${liveness}`}
      title={t(liveness === 'working' ? 'sidebar.working' : 'sidebar.sleeping')}
    />
  );
}

export function AttentionBadge({ count }: { count: number }) {
  const t = conversationCatalog.useFeatureI18n();
  if (!(count > 0)) return null;
  return (
    <span className="attention-badge" title={t('sidebar.awaitingAttention', { count })}>
      {attentionText(count)}
    </span>
  );
}
