import { useEffect, useRef, useState } from 'react';
import type { PersonaSummary } from '../api/personas';
import type { SessionSummary } from '../api/sessions';
import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import { useI18n } from '../i18n/useI18n';
import { paletteRows } from './paletteModel';
import './palette.css';
import { holdsShortcutKey, keyHint } from '../boot/keys';

interface Props {
  sessions: SessionSummary[];
  personas: PersonaSummary[] | null;
  onOpen: (session: SessionSummary) => void;
  onClose: () => void;
}

export function SearchPalette({ sessions, personas, onOpen, onClose }: Props) {
  const { t, locale } = useI18n();
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const { pinned, recent } = paletteRows(
    sessions,
    query,
    personas,
    noticesCatalog.translate(locale, 'persona.fennimor'),
  );
  const rows = [...pinned, ...recent];
  const open = (index: number) => {
    const row = rows[index];
    if (!row) return;
    onOpen(row.session);
    onClose();
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      setHighlight((h) => Math.min(h + 1, rows.length - 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      open(highlight);
    } else if (holdsShortcutKey(e) && /^[1-9]$/.test(e.key)) {
      e.preventDefault();
      open(Number(e.key) - 1);
    }
  };
  const group = (label: string, list: typeof rows, offset: number) =>
    list.length > 0 && (
      <div className="palette-group">
        <div className="palette-heading">{label}</div>
        {list.map((row, i) => {
          const index = offset + i;
          return (
            <button
              key={row.session.session_id}
              type="button"
              className={index === highlight ? 'palette-row highlighted' : 'palette-row'}
              data-session-id={row.session.session_id}
              onMouseMove={() => setHighlight(index)}
              onClick={() => open(index)}
            >
              <span className="palette-title">{row.title}</span>
              <span className="muted">{row.secondary}</span>
              {index < 9 && <kbd>{keyHint(`⌘${index + 1}`)}</kbd>}
            </button>
          );
        })}
      </div>
    );
  return (
    <div
      className="palette-backdrop"
      data-testid="palette-backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div className="palette" role="dialog" data-testid="search-palette" onKeyDown={onKeyDown}>
        <div className="palette-input">
          <input
            ref={input}
            value={query}
            placeholder={t('search.placeholder')}
            onChange={(e) => {
              setQuery(e.target.value);
              setHighlight(0);
            }}
          />
          <kbd>Esc</kbd>
        </div>
        <div className="palette-list">
          {rows.length === 0 ? (
            <div className="muted palette-empty">{t('search.empty')}</div>
          ) : (
            <>
              {group(t('search.pinned'), pinned, 0)}
              {group(t('search.recent'), recent, pinned.length)}
            </>
          )}
        </div>
      </div>
    </div>
  );
}
