import type { AutomationSummary } from '../shell/screenCache';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import type { ShowView } from './types';

/** The automations with a schedule, each with its runs not yet seen. */
export function AutomationRows({
  automations,
  onShowView,
}: {
  automations: AutomationSummary[];
  onShowView: ShowView;
}) {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  if (automations.length === 0) return null;
  return (
    <section className="sidebar-section" data-testid="scheduled">
      <div className="sidebar-heading">{t('sidebar.scheduled')}</div>
      {automations.map((a) => (
        <button key={a.id} type="button" className="automation-row" onClick={() => onShowView('scheduled', a.id)}>
          <span className="row-title">{a.title}</span>
          <span className="muted">{a.schedule}</span>
          {a.unseen_runs > 0 && (
            <span
              className="attention-badge"
              title={tb(a.unseen_failed ? 'sidebar.newRunsFailed' : 'sidebar.newRuns', { count: a.unseen_runs })}
            >
              {a.unseen_runs}
            </span>
          )}
        </button>
      ))}
    </section>
  );
}
