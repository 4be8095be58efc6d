import { useState } from 'react';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';

export function ThinkingToggle({ text, live }: { text: string; live: boolean }) {
  const t = workspaceCatalog.useFeatureI18n();
  const [open, setOpen] = useState(false);
  return (
    <div className="thinking" data-open={open}>
      <button type="button" className="thinking-head" onClick={() => setOpen((o) => !o)} aria-expanded={open}>
        <span className="chevron">›</span> {live ? t('transcript.thinking') : t('transcript.thought')}
      </button>
      {open && <div className="thinking-body">{text}</div>}
    </div>
  );
}
