import { useEffect, useRef, useState } from 'react';
import { deleteMemory, updateMemory } from '../api/memory';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { memoryEditToSend, type MemoryEntry } from './useMemoryData';

export function MemoryRow({ entry, onChanged }: { entry: MemoryEntry; onChanged: () => void }) {
  const { t } = useI18n();
  const [draft, setDraft] = useState<string | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const editing = draft !== null;
  useEffect(() => {
    if (editing) area.current?.focus();
  }, [editing]);

  const remove = async () => {
    await deleteMemory(entry.id).catch(() => undefined);
    onChanged();
  };
  const save = async () => {
    const text = memoryEditToSend(draft ?? '', entry.content);
    if (text !== null) await updateMemory(entry.id, text).catch(() => undefined);
    setDraft(null);
    onChanged();
  };

  if (draft !== null) {
    return (
      <li className="memory-row editing" data-testid="memory-row">
        <textarea
          ref={area}
          rows={2}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              void save();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              setDraft(null);
            }
          }}
        />
        <div className="memory-row-actions">
          <button type="button" className="primary" onClick={() => void save()}>
            {t('memory.save')}
          </button>
          <button type="button" onClick={() => setDraft(null)}>
            {t('memory.cancel')}
          </button>
        </div>
      </li>
    );
  }
  return (
    <li className="memory-row" data-testid="memory-row">
      <span className="memory-content">{entry.content}</span>
      <button
        type="button"
        className="icon-button"
        title={t('memory.fixThis')}
        aria-label={t('memory.fixThis')}
        onClick={() => setDraft(entry.content)}
      >
        <Icon name="pencil" />
      </button>
      <button
        type="button"
        className="icon-button"
        title={t('memory.deleteThis')}
        aria-label={t('memory.deleteThis')}
        onClick={() => void remove()}
      >
        <Icon name="trash" />
      </button>
    </li>
  );
}
