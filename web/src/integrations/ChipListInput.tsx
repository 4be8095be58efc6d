import { useState } from 'react';

interface Props {
  items: string[];
  placeholder: string;
  removeLabel: string;
  mono?: boolean;
  onAdd: (text: string) => void;
  onRemove: (item: string) => void;
}

/** Chips with a remove button each, and an input that adds its trimmed text on Enter or on leaving it. */
export function ChipListInput({ items, placeholder, removeLabel, mono, onAdd, onRemove }: Props) {
  const [draft, setDraft] = useState('');
  const commit = () => {
    const text = draft.trim();
    if (!text) return;
    setDraft('');
    onAdd(text);
  };
  return (
    <div className={mono ? 'chips mono-chips' : 'chips'}>
      {items.map((item, i) => (
        <span key={`${item}-${i}`} className="chip" data-chip={item}>
          {item}
          <button type="button" title={removeLabel} aria-label={removeLabel} onClick={() => onRemove(item)}>
            ×
          </button>
        </span>
      ))}
      <input
        value={draft}
        placeholder={placeholder}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            commit();
          }
        }}
      />
    </div>
  );
}
