import { useState } from 'react';
import { conversationCatalog } from '../../i18n/feature/conversationCatalog';

const MAX_LINES = 5;
const MAX_CHARS = 420;

export interface PreviewShape {
  long: boolean;
  collapsed: string;
  lineCount: number;
}

export function previewShape(text: string): PreviewShape {
  const lines = text.split('\n');
  const long = lines.length > MAX_LINES || text.length > MAX_CHARS;
  let collapsed = lines.slice(0, MAX_LINES).join('\n');
  if (collapsed.length > MAX_CHARS) collapsed = collapsed.slice(0, MAX_CHARS).trimEnd() + '…';
  return { long, collapsed: long ? collapsed : text, lineCount: lines.length };
}

export function PreviewBlock({ text, prose = false }: { text: string; prose?: boolean }) {
  const t = conversationCatalog.useFeatureI18n();
  const [expanded, setExpanded] = useState(false);
  const shape = previewShape(text);
  const toggle = expanded
    ? t('approval.showLess')
    : shape.lineCount > MAX_LINES
      ? t('approval.showLines', { count: shape.lineCount })
      : t('approval.showFullMessage');
  return (
    <div className={prose ? 'preview-block prose' : 'preview-block mono'}>
      <pre>{expanded || !shape.long ? text : shape.collapsed}</pre>
      {shape.long && (
        <button type="button" className="preview-toggle" onClick={() => setExpanded(!expanded)}>
          {toggle}
        </button>
      )}
    </div>
  );
}
