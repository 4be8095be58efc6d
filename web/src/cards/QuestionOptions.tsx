import { useState } from 'react';
import { useI18n } from '../i18n/useI18n';
import type { QuestionSpec } from './questionSpecs';

interface Props {
  spec: QuestionSpec;
  onAnswer: (text: string) => void;
}

type Layout = 'preview' | 'described' | 'row';

const layoutOf = (spec: QuestionSpec): Layout =>
  spec.options.some((o) => o.preview) ? 'preview' : spec.options.some((o) => o.description) ? 'described' : 'row';

/** One step of a question: options, multiple choice and free text. Fresh state per step. */
export function QuestionOptions({ spec, onAnswer }: Props) {
  const { t } = useI18n();
  const [selected, setSelected] = useState<string[]>([]);
  const [typed, setTyped] = useState('');
  const [hovered, setHovered] = useState<number | null>(null);
  const layout = layoutOf(spec);
  const showText = spec.allowText || spec.options.length === 0;

  const press = (label: string) => {
    if (!spec.multi) return onAnswer(label);
    setSelected((s) => (s.includes(label) ? s.filter((l) => l !== label) : [...s, label]));
  };
  const sendTyped = () => {
    if (typed.trim()) onAnswer(typed);
  };
  const previewText = (() => {
    if (layout !== 'preview') return '';
    if (hovered !== null) return spec.options[hovered]?.preview ?? '';
    const chosen = spec.options.find((o) => selected.includes(o.label) && o.preview);
    return (chosen ?? spec.options.find((o) => o.preview))?.preview ?? '';
  })();

  const options = (
    <div className={`question-options ${layout}`}>
      {spec.options.map((option, i) => (
        <button
          key={i}
          type="button"
          className={selected.includes(option.label) ? 'question-option selected' : 'question-option'}
          onClick={() => press(option.label)}
          onMouseEnter={() => setHovered(i)}
          onMouseLeave={() => setHovered(null)}
          onFocus={() => setHovered(i)}
          onBlur={() => setHovered(null)}
        >
          <span className="option-label">{option.label}</span>
          {option.recommended && <span className="badge recommended">{t('inbox.recommended')}</span>}
          {spec.multi && selected.includes(option.label) && <span className="option-check">✓</span>}
          {layout === 'described' && option.description && (
            <span className="option-description">{option.description}</span>
          )}
        </button>
      ))}
    </div>
  );
  return (
    <div className="question-step">
      {layout === 'preview' ? (
        <div className="question-preview-layout">
          {options}
          <pre className="question-preview">{previewText}</pre>
        </div>
      ) : (
        spec.options.length > 0 && options
      )}
      {spec.multi && spec.options.length > 0 && (
        <button
          type="button"
          className="primary question-send-multi"
          disabled={selected.length === 0}
          onClick={() => onAnswer(selected.join(', '))}
        >
          {t('inbox.send')}
          {selected.length > 0 ? ` (${selected.length})` : ''}
        </button>
      )}
      {showText && (
        <div className="question-text">
          <input
            value={typed}
            placeholder={spec.options.length > 0 ? t('inbox.otherAnswerPlaceholder') : t('inbox.answerPlaceholder')}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                sendTyped();
              }
            }}
          />
          <button type="button" className="question-send-text" disabled={!typed.trim()} onClick={sendTyped}>
            {t('inbox.send')}
          </button>
        </div>
      )}
    </div>
  );
}
