import { useEffect, useRef, useState } from 'react';
import { getConnectors } from '../api/connectors';
import { getPersonaDetail, setPersonaConnection, setPersonaEnabled } from '../api/personas';
import { agentIcon, agentLabel, agentTitle } from '../shared/agentLabel';
import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import { ConnectorBadge } from '../shared/connectors/ConnectorBadge';
import { Icon } from '../shared/icons/Icon';
import { badgeFor, connectionTitle, recommendationTag, type ConnectorInfo, type PersonaDetail } from './personaDetail';
import './memory.css';

interface Props {
  personaId: string;
  onBack?: () => void;
  onOpenIntegrations: () => void;
}

export function PersonaPage({ personaId, onBack, onOpenIntegrations }: Props) {
  const ta = noticesCatalog.useFeatureI18n();
  const [detail, setDetail] = useState<PersonaDetail | null>(null);
  const [failed, setFailed] = useState(false);
  const [connectors, setConnectors] = useState<Record<string, ConnectorInfo>>({});
  const current = useRef(personaId);

  const load = (id: string) => {
    getPersonaDetail(id).then(
      (body) => current.current === id && setDetail(body ?? {}),
      () => current.current === id && setFailed(true),
    );
  };
  useEffect(() => {
    current.current = personaId;
    setDetail(null);
    setFailed(false);
    load(personaId);
    getConnectors().then(
      (list) =>
        current.current === personaId &&
        setConnectors(Object.fromEntries((list as ConnectorInfo[]).map((c) => [c.name, c]))),
      () => undefined,
    );
  }, [personaId]);

  const toggle = async (enabled: boolean) => {
    setDetail((d) => d && { ...d, enabled });
    const answer = await setPersonaEnabled(personaId, enabled).catch(() => null);
    if (!answer?.ok) load(personaId);
  };
  const setConnection = async (connector: string, enabled: boolean) => {
    const connections = await setPersonaConnection(personaId, connector, enabled).catch(() => null);
    if (Array.isArray(connections)) setDetail((d) => d && { ...d, default_connections: connections });
    else load(personaId);
  };

  const top = (
    <header className="main-topbar persona-topbar">
      {onBack && (
        <button type="button" onClick={onBack}>
          Back
        </button>
      )}
      <span className="muted">·</span>
      <span>Persona</span>
    </header>
  );
  if (failed || !detail)
    return (
      <section className="persona-page" data-testid="persona-page">
        {top}
        <p className="muted">{failed ? 'Could not load this persona.' : 'Loading…'}</p>
      </section>
    );

  const icon = agentIcon({ icon: detail.icon });
  const label = agentLabel(detail.name, personaId, ta('persona.fennimor'));
  const recommends = detail.recommends ?? [];
  const defaults = detail.default_connections ?? [];
  return (
    <section className="persona-page" data-testid="persona-page">
      {top}
      <div className="persona-body">
        <header className="persona-head">
          <span className="persona-tile">
            {/[^\x00-\x7f]/.test(icon) ? <span className="persona-glyph">{icon}</span> : <Icon name={icon} size={24} />}
          </span>
          <div>
            <h1>{agentTitle(detail.name, personaId)}</h1>
            {detail.tagline && <p className="muted">{detail.tagline}</p>}
          </div>
          <label className="persona-enabled">
            {detail.enabled ? 'Enabled' : 'Disabled'}
            <input
              type="checkbox"
              role="switch"
              className="switch"
              title="Enable this persona"
              aria-label="Enable this persona"
              checked={detail.enabled === true}
              onChange={(e) => void toggle(e.target.checked)}
            />
          </label>
        </header>
        {detail.description && (
          <section>
            <h3>About</h3>
            <p>{detail.description}</p>
          </section>
        )}
        {(detail.tools?.length ?? 0) > 0 && (
          <section>
            <h3>Built-in capabilities</h3>
            <div className="chips">
              {detail.tools!.map((tool) => (
                <code key={tool} className="chip">
                  {tool}
                </code>
              ))}
            </div>
          </section>
        )}
        {recommends.length > 0 && (
          <section data-testid="persona-recommends">
            <h3>Connections for full benefit</h3>
            <p className="muted">Declared by the persona — wire {label} into these to unlock its full workflow.</p>
            {recommends.map((r, i) => {
              const ref = r.ref ?? '';
              const connector = connectors[ref];
              const tag = recommendationTag(r);
              return (
                <div className="persona-connection" key={`${ref}-${i}`}>
                  <ConnectorBadge connector={badgeFor(r.kind, ref, connector)} size={32} />
                  <div className="persona-connection-text">
                    <strong>{connectionTitle(ref, connector)}</strong>
                    {tag && <span className="badge">{tag}</span>}
                    {r.reason && <p className="muted">{r.reason}</p>}
                  </div>
                  {r.connected ? (
                    <span className="connected-dot">connected</span>
                  ) : (
                    <button
                      type="button"
                      className={r.kind !== 'mcp' && r.tier === 'core' ? 'primary' : ''}
                      onClick={onOpenIntegrations}
                    >
                      {r.kind === 'mcp' ? 'Add' : 'Connect'}
                    </button>
                  )}
                </div>
              );
            })}
          </section>
        )}
        {defaults.length > 0 && (
          <section data-testid="persona-defaults">
            <h3>New sessions get by default</h3>
            <p className="muted">
              When you start a {label} session these are enabled automatically. You can still mute any of them per
              session.
            </p>
            {defaults.map((c) => {
              const connector = connectors[c.connector];
              return (
                <div className={`persona-connection${c.connected ? '' : ' dimmed'}`} key={c.connector}>
                  <ConnectorBadge connector={badgeFor(undefined, c.connector, connector)} size={32} />
                  <span className="persona-connection-text">
                    <strong>{connectionTitle(c.connector, connector)}</strong>
                    {!c.connected && ' · connect to enable'}
                  </span>
                  <input
                    type="checkbox"
                    role="switch"
                    className="switch"
                    aria-label={connectionTitle(c.connector, connector)}
                    title={c.connected ? 'On by default for new sessions' : 'Connect this first'}
                    disabled={!c.connected}
                    checked={c.enabled === true}
                    onChange={(e) => void setConnection(c.connector, e.target.checked)}
                  />
                </div>
              );
            })}
          </section>
        )}
        <footer className="persona-footer muted">
          {(detail.recommended_models?.length ?? 0) > 0 && (
            <span>
              Models · <code>{detail.recommended_models!.join(', ')}</code>
            </span>
          )}
          {detail.default_permission_mode && <span>Default mode · {detail.default_permission_mode}</span>}
          {detail.workspace && <span>Workspace · {detail.workspace}</span>}
        </footer>
      </div>
    </section>
  );
}
