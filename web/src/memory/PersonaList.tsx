import { useCallback, useEffect, useState } from 'react';
import { deletePersona, getPersonas, installPersona, updatePersona } from '../api/personas';
import { getSessions, type SessionSummary } from '../api/sessions';

import { PersonaRowView } from './PersonaRowView';
import { consentRisk, consentTools, installRecord, type ConsentEntry, type PersonaRow } from './personaModel';

export function PersonaList({
  onOpenPersona,
  reloadKey = 0,
}: {
  onOpenPersona?: (id: string) => void;
  reloadKey?: number;
}) {
  const [personas, setPersonas] = useState<PersonaRow[]>([]);
  const [sessions, setSessions] = useState<SessionSummary[]>([]);
  const [source, setSource] = useState<'git' | 'dir'>('git');
  const [address, setAddress] = useState('');
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [installed, setInstalled] = useState<ConsentEntry[] | null>(null);

  const reloadPersonas = useCallback(() => {
    getPersonas().then(
      (list) => setPersonas(list as PersonaRow[]),
      () => undefined,
    );
  }, []);
  const reloadSessions = useCallback(() => {
    getSessions().then(setSessions, () => undefined);
  }, []);
  useEffect(() => {
    reloadPersonas();
    reloadSessions();
  }, [reloadKey, reloadPersonas, reloadSessions]);

  const takeList = (answer: any) => {
    if (Array.isArray(answer?.personas)) setPersonas(answer.personas);
    else reloadPersonas();
  };
  const update = async (id: string, changes: Record<string, boolean>) => {
    const answer = await updatePersona(id, changes).catch(() => null);
    takeList(answer);
    if (changes.enabled === false) reloadSessions();
  };
  const remove = async (id: string) => {
    const answer = await deletePersona(id).catch(() => null);
    if (!answer?.ok) return setError(answer?.error || 'delete failed');
    setError(null);
    takeList(answer);
  };
  const install = async () => {
    if (installing || !address.trim()) return;
    setInstalling(true);
    const answer = await installPersona(installRecord(source, address)).catch(() => null);
    setInstalling(false);
    if (!answer?.ok) {
      setInstalled(null);
      return setError(answer?.error || 'install failed');
    }
    setError(null);
    takeList(answer);
    setAddress('');
    setInstalled(Array.isArray(answer.consent) ? answer.consent : []);
  };

  return (
    <div className="persona-list" data-testid="persona-list">
      <p className="muted">
        Enable an agent, then choose whether it appears in the new-session picker. The starred persona is the default
        for new sessions.
      </p>
      <ul>
        {personas.map((persona) => (
          <PersonaRowView
            key={persona.id}
            persona={persona}
            sessions={sessions}
            onUpdate={(changes) => void update(persona.id, changes)}
            onDelete={() => void remove(persona.id)}
            onConfigure={() => onOpenPersona?.(persona.id)}
          />
        ))}
      </ul>
      <section className="settings-card persona-add">
        <h3>Add personas</h3>
        <p className="muted">
          Load from a local directory or a public GitHub repo. Files are copied into a managed area (a snapshot), so the
          persona stays stable even if the source changes. No code runs — a persona only composes vetted tools.
        </p>
        <div className="settings-card-row">
          <select value={source} aria-label="Source" onChange={(e) => setSource(e.target.value as 'git' | 'dir')}>
            <option value="git">GitHub URL</option>
            <option value="dir">Local directory</option>
          </select>
          <input
            value={address}
            aria-label="Persona source"
            placeholder={source === 'git' ? 'https://github.com/example/personas' : '/path/to/personas'}
            onChange={(e) => setAddress(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && void install()}
          />
          <button
            type="button"
            className="primary"
            disabled={installing || !address.trim()}
            onClick={() => void install()}
          >
            {installing ? 'Installing…' : 'Install'}
          </button>
        </div>
        {error && (
          <p className="persona-error" role="alert">
            {error}
          </p>
        )}
        {installed && (
          <div data-testid="persona-installed">
            <p className="settings-notice">Installed {installed.length} persona(s) — review and enable below.</p>
            {installed.map((entry, i) => (
              <div className="consent-card" key={entry.id ?? i} data-testid="consent-card">
                <strong>{entry.name}</strong>
                {entry.description && <p className="muted">{entry.description}</p>}
                <p>{consentTools(entry)}</p>
                <p>{consentRisk(entry)}</p>
                <p>Recommended mode: {entry.recommended_mode}. Enable it above to use it.</p>
              </div>
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
