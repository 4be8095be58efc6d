import { useState } from 'react';
import type { SessionSummary } from '../api/sessions';
import { Icon } from '../shared/icons/Icon';
import { disableWarning, openConversations, type PersonaRow } from './personaModel';

interface Props {
  persona: PersonaRow;
  sessions: SessionSummary[];
  onUpdate: (changes: Record<string, boolean>) => void;
  onDelete: () => void;
  onConfigure: () => void;
}

export function PersonaRowView({ persona, sessions, onUpdate, onDelete, onConfigure }: Props) {
  const [askDisable, setAskDisable] = useState(0);
  const [askDelete, setAskDelete] = useState(false);
  const enabled = persona.enabled === true;
  const name = persona.name ?? persona.id;

  const toggleEnabled = (on: boolean) => {
    if (on) return onUpdate({ enabled: true });
    const n = openConversations(sessions as any[], persona.id);
    if (n === 0) return onUpdate({ enabled: false });
    setAskDisable(n);
  };
  return (
    <li className="persona-row" data-testid="persona-row" data-id={persona.id}>
      <div className="persona-main">
        <div>
          <strong>{name}</strong>
          {persona.default && (
            <span className="persona-star" title="Default for new sessions">
              <Icon name="star" size={12} />
            </span>
          )}
          {persona.builtin && <span className="muted"> · built-in</span>}
        </div>
        {persona.tagline && <p className="muted">{persona.tagline}</p>}
        {askDisable > 0 && (
          <p className="persona-confirm" data-testid="persona-disable-ask">
            {disableWarning(askDisable)}{' '}
            <button
              type="button"
              className="danger"
              onClick={() => {
                setAskDisable(0);
                onUpdate({ enabled: false });
              }}
            >
              Disable
            </button>{' '}
            <button type="button" onClick={() => setAskDisable(0)}>
              Keep enabled
            </button>
          </p>
        )}
      </div>
      <label className="persona-check">
        <input type="checkbox" checked={enabled} onChange={(e) => toggleEnabled(e.target.checked)} /> Enabled
      </label>
      <label className="persona-check">
        <input
          type="checkbox"
          checked={persona.surfaced === true}
          disabled={!enabled}
          onChange={(e) => onUpdate({ surfaced: e.target.checked })}
        />
        {' In picker'}
      </label>
      <button type="button" disabled={persona.default === true || !enabled} onClick={() => onUpdate({ default: true })}>
        Set default
      </button>
      <button
        type="button"
        className="icon-button"
        title={`Configure ${name}`}
        aria-label={`Configure ${name}`}
        onClick={onConfigure}
      >
        <Icon name="gear" />
      </button>
      {!persona.builtin &&
        (askDelete ? (
          <span className="persona-delete">
            <button
              type="button"
              className="danger"
              onClick={() => {
                setAskDelete(false);
                onDelete();
              }}
            >
              Delete
            </button>
            <button type="button" onClick={() => setAskDelete(false)}>
              Keep
            </button>
          </span>
        ) : (
          <button
            type="button"
            className="icon-button"
            title="Delete this persona"
            aria-label="Delete this persona"
            onClick={() => setAskDelete(true)}
          >
            <Icon name="trash" />
          </button>
        ))}
    </li>
  );
}
