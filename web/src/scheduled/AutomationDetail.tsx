import { useCallback, useEffect, useRef, useState } from 'react';
import { deleteAutomation, getAutomation, markAutomationSeen, updateAutomation } from '../api/automations';
import { announceAutomationsChanged } from '../api/changeEvents';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { scheduledCatalog } from '../i18n/feature/scheduledCatalog';
import { parseScheduleCron, scheduleCron } from './cron';
import { countText, describeSchedule, formatWhen, statusWord } from './formatting';
import { ScheduleFields } from './ScheduleFields';
import { useLatest } from '../shared/useLatest';

export interface RunContext {
  id: string;
  title: string;
}
export type OpenRunHandler = (sessionId: string, workspace: string, agent: string, task: RunContext) => void;
export type RunNowHandler = (id: string, title: string) => void;

interface Props {
  id: string;
  onBack: () => void;
  onOpenRun: OpenRunHandler;
  onRunNow: RunNowHandler;
}

interface Detail {
  task: Record<string, any>;
  runs: Record<string, any>[];
}

export function AutomationDetail({ id, onBack, onOpenRun, onRunNow }: Props) {
  const { locale } = useI18n();
  const te = scheduledCatalog.useFeatureI18n();
  const [detail, setDetail] = useState<Detail | null>(null);
  const [editing, setEditing] = useState<{
    title: string;
    instructions: string;
    time: string;
    frequency: string;
  } | null>(null);
  const [saving, setSaving] = useState(false);
  const baseline = useRef<number | null>(null);
  const loadToken = useRef(0);

  const latestBack = useLatest(onBack);
  const load = useCallback(() => {
    const back = () => latestBack.current();
    const token = ++loadToken.current;
    return getAutomation(id).then(
      (answer) => {
        if (token !== loadToken.current) return;
        if (!answer?.task) return back();
        if (baseline.current === null) baseline.current = Number(answer.task.seen_runs_at ?? 0) || 0;
        setDetail({ task: answer.task, runs: Array.isArray(answer.runs) ? answer.runs : [] });
      },
      // An automation deleted elsewhere answers 404: back to the list, as for an answer without task.
      () => token === loadToken.current && back(),
    );
  }, [id, latestBack]);
  useEffect(() => {
    baseline.current = null;
    setDetail(null);
    setEditing(null);
    // Marked seen only once the baseline is read: a mark that reached the server first would
    // take every "new" badge away.
    load().finally(() => markAutomationSeen(id).then(announceAutomationsChanged, () => undefined));
  }, [id, load]);

  if (!detail) return <p className="muted">{te('common.loading')}</p>;
  const { task, runs } = detail;
  const grants: Record<string, any>[] = Array.isArray(task.always_allowed) ? task.always_allowed : [];
  const update = async (changes: Record<string, unknown>) => {
    await updateAutomation(id, changes).catch(() => undefined);
    load();
  };
  const remove = async () => {
    await deleteAutomation(id).catch(() => undefined);
    announceAutomationsChanged();
    onBack();
  };
  const startEdit = () => {
    const { time, frequency } = parseScheduleCron(String(task.schedule_raw?.cron ?? ''));
    setEditing({ title: task.title ?? '', instructions: task.instructions ?? '', time, frequency });
  };
  const save = async () => {
    if (!editing) return;
    setSaving(true);
    await updateAutomation(id, {
      title: editing.title.trim(),
      instructions: editing.instructions.trim(),
      cron: scheduleCron(editing.time, editing.frequency),
    }).catch(() => undefined);
    setSaving(false);
    setEditing(null);
    load();
  };
  const canSave = !saving && editing !== null && editing.title.trim() !== '' && editing.instructions.trim() !== '';

  return (
    <div className="automation-detail" data-testid="automation-detail" data-automation={id}>
      <button type="button" className="scheduled-link" data-testid="automation-back" onClick={onBack}>
        ← {te('scheduled.back')}
      </button>
      <header className="automation-detail-head">
        {editing ? (
          <input
            type="text"
            data-testid="edit-title"
            placeholder={te('scheduled.titlePlaceholder')}
            value={editing.title}
            onChange={(e) => setEditing({ ...editing, title: e.target.value })}
          />
        ) : (
          <h1>{task.title}</h1>
        )}
        <div className="automation-actions">
          <button type="button" data-testid="automation-run-now" onClick={() => onRunNow(id, String(task.title ?? ''))}>
            <Icon name="play" size={12} /> {te('scheduled.runNow')}
          </button>
          <button type="button" data-testid="automation-edit" onClick={startEdit}>
            {te('common.edit')}
          </button>
          <button type="button" data-testid="automation-delete" onClick={() => void remove()}>
            <Icon name="trash" /> {te('common.delete')}
          </button>
        </div>
      </header>
      <div className="automation-state">
        <label className="switch">
          <input
            type="checkbox"
            role="switch"
            data-testid="automation-enabled"
            checked={Boolean(task.enabled)}
            onChange={() => void update({ enabled: !task.enabled })}
          />
        </label>
        <span data-testid="automation-state">
          {task.enabled ? te('status.activeNext', { time: formatWhen(task.next_run, locale) }) : te('status.paused')} ·{' '}
          {describeSchedule(task, te, locale)}
        </span>
      </div>
      {editing ? (
        <div className="automation-edit">
          <ScheduleFields
            time={editing.time}
            frequency={editing.frequency}
            onTime={(time) => setEditing({ ...editing, time })}
            onFrequency={(frequency) => setEditing({ ...editing, frequency })}
          />
          <h3>{te('scheduled.instructions')}</h3>
          <textarea
            data-testid="edit-instructions"
            value={editing.instructions}
            onChange={(e) => setEditing({ ...editing, instructions: e.target.value })}
          />
          <div className="form-actions">
            <button
              type="button"
              className="primary"
              data-testid="edit-save"
              disabled={!canSave}
              onClick={() => void save()}
            >
              {saving ? te('common.saving') : te('common.save')}
            </button>
            <button type="button" onClick={() => setEditing(null)}>
              {te('common.cancel')}
            </button>
          </div>
        </div>
      ) : (
        <>
          <h3>{te('scheduled.instructions')}</h3>
          <p className="automation-instructions">{task.instructions}</p>
        </>
      )}
      {grants.length > 0 && (
        <section className="automation-grants">
          <h3>{te('scheduled.allowed')}</h3>
          <p className="muted">{te('scheduled.allowedHelp')}</p>
          <ul>
            {grants.map((g) => (
              <li key={String(g.entry)} data-grant={g.entry}>
                <code>{g.tool}</code>
                {g.target && <> → {g.target}</>}{' '}
                <button
                  type="button"
                  className="scheduled-link"
                  title={te('scheduled.revokeHelp')}
                  onClick={() => void update({ revoke: g.entry })}
                >
                  {te('scheduled.revoke')}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      <section className="automation-runs">
        <h3>{te('scheduled.runs')}</h3>
        <p className="muted">{te('scheduled.runsHelp')}</p>
        {runs.length === 0 ? (
          <p className="muted">{te('scheduled.noRuns')}</p>
        ) : (
          <ul data-testid="automation-runs">
            {runs.map((run) => {
              const openable = typeof run.session_id === 'string' && run.session_id !== '';
              const files = Array.isArray(run.artifacts) ? run.artifacts.length : 0;
              const open = () =>
                openable &&
                onOpenRun(run.session_id, String(task.workspace ?? ''), String(task.agent ?? ''), {
                  id,
                  title: String(task.title ?? ''),
                });
              return (
                <li
                  key={String(run.run_id)}
                  className={openable ? 'run-row openable' : 'run-row'}
                  data-run={run.run_id}
                  title={openable ? te('scheduled.openConversation') : undefined}
                  onClick={open}
                >
                  {Number(run.started_at) > (baseline.current ?? 0) && (
                    <span className="scheduled-badge">{te('status.new')}</span>
                  )}
                  <span>{formatWhen(run.started_at, locale)}</span>
                  <span>{statusWord(String(run.status ?? ''), te)}</span>
                  <span className="muted">{statusWord(String(run.trigger ?? ''), te)}</span>
                  {files > 0 && <span className="muted">{countText(files, 'status.file', 'status.files', te)}</span>}
                  <span className={openable ? 'run-open' : 'run-open muted'}>{te('common.open')} ›</span>
                  {run.result_text && <p className="run-result">{run.result_text}</p>}
                  {run.error && <p className="run-error">{run.error}</p>}
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </div>
  );
}
