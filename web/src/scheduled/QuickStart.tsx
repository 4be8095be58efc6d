import { useEffect, useId, useRef, useState } from 'react';
import { getCloudStatus } from '../api/cloud';
import { getConnectors } from '../api/connectors';
import { getRecentChannels } from '../api/inbox';
import { useI18n } from '../i18n/useI18n';
import { scheduledCatalog } from '../i18n/feature/scheduledCatalog';
import { ConnectorBadge } from '../shared/connectors/ConnectorBadge';
import { useInterval } from '../shared/useInterval';
import { DAY_OPTIONS } from './cron';
import { DropdownSelect } from './DropdownSelect';
import type { NewAutomation } from './NewAutomationForm';
import {
  AUTOMATION_TEMPLATES,
  creationGate,
  templateRecord,
  templateText,
  type AutomationTemplate,
  type Recipe,
} from './templates';

export interface QuickStartTiming {
  connectorPollMs: number;
}

export const QUICK_START_TIMING: QuickStartTiming = { connectorPollMs: 3000 };

type Connector = Record<string, any>;
type RecentChannel = { channel: string; name?: string };

export function QuickStart({
  busy,
  onCreate,
  timing = QUICK_START_TIMING,
}: {
  busy: boolean;
  onCreate: (record: NewAutomation) => void;
  timing?: QuickStartTiming;
}) {
  const { t } = useI18n();
  const te = scheduledCatalog.useFeatureI18n();
  const [connectors, setConnectors] = useState<Connector[]>([]);
  const [selected, setSelected] = useState<AutomationTemplate | null>(null);
  const [recipe, setRecipe] = useState<Recipe>({
    repo: '',
    channel: '',
    deliver: 'app',
    consent: true,
    day: 'mon',
    time: '09:00',
  });
  const [recent, setRecent] = useState<RecentChannel[]>([]);
  const [manualNote, setManualNote] = useState(false);
  const setupBox = useRef<HTMLDivElement>(null);
  const channelList = useId();

  const loadConnectors = () => {
    getConnectors().then(
      (list) => setConnectors(Array.isArray(list) ? list : []),
      () => undefined,
    );
    getCloudStatus().catch(() => undefined);
  };
  useEffect(loadConnectors, []);
  // Each choice restarts the poll, whose first round is the reload that choosing asks for.
  const [choice, setChoice] = useState(0);
  useInterval(loadConnectors, timing.connectorPollMs, selected !== null, [choice]);

  const byName = (name: string) => connectors.find((c) => c.name === name);
  const isConnected = (name: string) => byName(name)?.connected === true;

  const choose = (template: AutomationTemplate) => {
    setSelected(template);
    setRecipe((r) => ({ ...r, day: template.day, time: template.time, consent: true }));
    setManualNote(false);
    setChoice((n) => n + 1);
    getRecentChannels().then(
      (list) => setRecent(Array.isArray(list) ? list : []),
      () => undefined,
    );
    requestAnimationFrame(() => setupBox.current?.scrollIntoView?.({ block: 'nearest' }));
  };

  const badge = (name: string, size: number) => {
    const c = byName(name);
    if (!c) return <span className="hollow-badge" style={{ width: size, height: size }} title={name} />;
    const title = `${c.title ?? name} — ${c.connected ? te('quick.connected') : te('quick.notConnected')}`;
    return (
      <span className={c.connected ? 'quick-badge' : 'quick-badge off'} title={title}>
        <ConnectorBadge connector={c} size={size} title={title} />
      </span>
    );
  };

  const gate = selected ? creationGate(selected, isConnected, recipe.channel) : null;
  const channelName = () => {
    const address = recipe.channel.trim();
    const known = recent.find((r) => r.channel === address)?.name;
    if (known) return `#${known}`;
    return address || te('quick.theChannel');
  };
  const update = (change: Partial<Recipe>) => setRecipe((r) => ({ ...r, ...change }));

  return (
    <section className="quick-start" data-testid="quick-start">
      <h2>{te('quick.start')}</h2>
      <div className="quick-grid">
        {AUTOMATION_TEMPLATES.map((tpl) => (
          <button
            type="button"
            key={tpl.key}
            data-template={tpl.key}
            className={selected?.key === tpl.key ? 'quick-card selected' : 'quick-card'}
            onClick={() => choose(tpl)}
          >
            <strong>{templateText(tpl, 'title', te)}</strong>
            <span className="muted">{templateText(tpl, 'blurb', te)}</span>
            <span className="quick-card-foot">
              {tpl.connections.map((c) => (
                <span key={c.connector}>{badge(c.connector, 16)}</span>
              ))}
              <span className="muted">
                {tpl.connections.length
                  ? te(tpl.cadenceKey)
                  : te('quick.noConnections', { cadence: te(tpl.cadenceKey) })}
              </span>
            </span>
          </button>
        ))}
      </div>
      {selected && gate && (
        <div className="quick-setup" ref={setupBox} data-testid="quick-setup">
          <div className="muted">{te('quick.setup')}</div>
          <h3>{templateText(selected, 'title', te)}</h3>
          <div className="muted">
            {selected.connections.length ? te('quick.connectionsDeliverySchedule') : te('quick.deliverySchedule')} ·{' '}
            {te(selected.cadenceKey)}
          </div>
          {selected.connections.map((c) => (
            <div className="quick-connection" key={c.connector} data-connector={c.connector}>
              {badge(c.connector, 26)}
              <strong>{byName(c.connector)?.title ?? c.connector}</strong>
              <span className="muted">{te(c.whyKey)}</span>
              {isConnected(c.connector) ? (
                <span className="quick-ok">✓ {t('automation.connected')}</span>
              ) : (
                <button type="button" onClick={() => setManualNote(true)}>
                  {t('connectors.connect')}
                </button>
              )}
            </div>
          ))}
          {manualNote && (
            <p className="muted" data-testid="quick-manual">
              {te('quick.manualConnect')}
            </p>
          )}
          {gate.missing.length === 0 && (
            <div className="quick-recipe">
              {selected.needsRepo && (
                <label>
                  <span>{te('quick.repository')}</span>
                  <input
                    type="text"
                    data-testid="quick-repo"
                    placeholder="owner/repo"
                    value={recipe.repo}
                    onChange={(e) => update({ repo: e.target.value })}
                  />
                </label>
              )}
              {selected.needsChannel && (
                <label>
                  <span>{te('quick.postChannel')}</span>
                  <input
                    type="text"
                    data-testid="quick-channel"
                    list={channelList}
                    value={recipe.channel}
                    onChange={(e) => update({ channel: e.target.value })}
                  />
                  <datalist id={channelList}>
                    {recent.map((r) => (
                      <option key={r.channel} value={r.channel}>
                        {r.name ? `#${r.name}` : r.channel}
                      </option>
                    ))}
                  </datalist>
                  <span className="muted">{te('quick.slackBot')}</span>
                </label>
              )}
              <div className="quick-when">
                <span>{te('quick.when')}</span>
                <DropdownSelect
                  testId="quick-day"
                  value={recipe.day}
                  options={DAY_OPTIONS.map((d) => ({
                    value: d.key,
                    label:
                      d.key === 'weekdays'
                        ? te('schedule.weekdays')
                        : d.key === 'daily'
                          ? te('schedule.everyDay')
                          : te(`day.${d.key}` as 'day.mon'),
                  }))}
                  onChange={(day) => update({ day })}
                />
                <input
                  type="time"
                  aria-label={te('quick.time')}
                  data-testid="quick-time"
                  value={recipe.time}
                  onChange={(e) => update({ time: e.target.value })}
                />
              </div>
              {selected.delivery && (
                <label>
                  <span>{te('quick.deliverTo')}</span>
                  <select
                    data-testid="quick-deliver"
                    value={recipe.deliver}
                    onChange={(e) => update({ deliver: e.target.value as Recipe['deliver'] })}
                  >
                    <option value="app">{te('quick.inApp')}</option>
                    <option value="slack">{te('quick.slackDm')}</option>
                  </select>
                </label>
              )}
              {selected.consent ? (
                <label className="quick-consent">
                  <input
                    type="checkbox"
                    data-testid="quick-consent"
                    checked={recipe.consent}
                    onChange={(e) => update({ consent: e.target.checked })}
                  />
                  {te('quick.consent', { channel: channelName() })}
                </label>
              ) : (
                selected.connections.length > 0 && <p className="muted">{te('quick.readOnly')}</p>
              )}
            </div>
          )}
          <div className="form-actions">
            <button type="button" onClick={() => setSelected(null)}>
              {te('common.cancel')}
            </button>
            <span className="muted" data-testid="quick-hint">
              {gate.missing.length
                ? te('quick.gateConnect', {
                    names: gate.missing.map((n) => byName(n)?.title ?? n).join(te('quick.and')),
                  })
                : gate.needsChannel
                  ? te('quick.gateChannel')
                  : ''}
            </span>
            <button
              type="button"
              className="primary"
              data-testid="quick-create"
              disabled={busy || gate.missing.length > 0 || gate.needsChannel}
              onClick={() => onCreate(templateRecord(selected, recipe, te))}
            >
              {t('automation.create')}
              {busy && '…'}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
