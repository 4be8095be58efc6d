import { useCallback, useEffect, useState } from 'react';
import './scheduled.css';
import { createAutomation, deleteAutomation, getAutomations } from '../api/automations';
import { announceAutomationsChanged } from '../api/changeEvents';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { scheduledCatalog } from '../i18n/feature/scheduledCatalog';
import { useInterval } from '../shared/useInterval';
import { AutomationDetail, type OpenRunHandler, type RunNowHandler } from './AutomationDetail';
import { cardLine } from './formatting';
import { NewAutomationForm, type NewAutomation } from './NewAutomationForm';
import { QuickStart, QUICK_START_TIMING, type QuickStartTiming } from './QuickStart';

export interface ScheduledTiming extends QuickStartTiming {
  listPollMs: number;
}

export const SCHEDULED_TIMING: ScheduledTiming = { listPollMs: 5000, ...QUICK_START_TIMING };

interface Props {
  onOpenRun: OpenRunHandler;
  onRunNow: RunNowHandler;
  openId?: string | null;
  timing?: ScheduledTiming;
}

export function ScheduledPage({ onOpenRun, onRunNow, openId, timing = SCHEDULED_TIMING }: Props) {
  const { t, locale } = useI18n();
  const te = scheduledCatalog.useFeatureI18n();
  const [list, setList] = useState<Record<string, any>[]>([]);
  const [open, setOpen] = useState<string | null>(openId || null);
  const [formOpen, setFormOpen] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (openId) setOpen(openId);
  }, [openId]);
  const reload = useCallback(() => {
    getAutomations().then(
      (tasks) => setList(Array.isArray(tasks) ? tasks : []),
      () => setList([]),
    );
  }, []);
  useInterval(reload, timing.listPollMs, !open);

  const create = async (record: NewAutomation) => {
    setBusy(true);
    try {
      const answer = await createAutomation(record as unknown as Record<string, unknown>).catch((e) => ({
        error: String(e?.message ?? e),
      }));
      announceAutomationsChanged();
      reload();
      if (answer?.ok && answer.task) {
        setFormOpen(false);
        setOpen(String(answer.task.id));
      } else if (answer?.error) {
        window.alert(answer.error);
      }
    } finally {
      setBusy(false);
    }
  };
  const remove = async (id: string) => {
    await deleteAutomation(id).catch(() => undefined);
    announceAutomationsChanged();
    reload();
  };

  if (open) {
    return (
      <section className="scheduled-page" data-testid="view-scheduled">
        <AutomationDetail id={open} onBack={() => setOpen(null)} onOpenRun={onOpenRun} onRunNow={onRunNow} />
      </section>
    );
  }
  return (
    <section className="scheduled-page" data-testid="view-scheduled">
      <header className="scheduled-head">
        <div>
          <h1>{t('automation.title')}</h1>
          <p className="muted">{t('automation.subtitle')}</p>
        </div>
        <button type="button" data-testid="automation-new" onClick={() => setFormOpen((v) => !v)}>
          <Icon name="plus" size={14} /> {t('automation.new')}
        </button>
      </header>
      <p className="scheduled-info">{t('automation.openRequired')}</p>
      {formOpen && (
        <NewAutomationForm busy={busy} onCancel={() => setFormOpen(false)} onCreate={(r) => void create(r)} />
      )}
      {(list.length === 0 || formOpen) && <QuickStart busy={busy} onCreate={(r) => void create(r)} timing={timing} />}
      {list.length === 0 && !formOpen && (
        <p className="muted" data-testid="automations-empty">
          {t('automation.empty')}
        </p>
      )}
      <ul className="automation-cards">
        {list.map((a) => (
          <li key={a.id} className="automation-card" data-automation={a.id} onClick={() => setOpen(String(a.id))}>
            <div className="automation-card-head">
              <strong>{a.title}</strong>
              <button
                type="button"
                className="icon-button"
                title={te('scheduled.deleteTitle')}
                aria-label={te('scheduled.deleteAria', { title: a.title })}
                onClick={(e) => {
                  e.stopPropagation();
                  void remove(String(a.id));
                }}
              >
                <Icon name="trash" />
              </button>
            </div>
            <span className="muted automation-line">{cardLine(a, te, locale)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
