import { isValidElement, useEffect, useState, type ReactNode } from 'react';
import { conversationCatalog } from '../../i18n/feature/conversationCatalog';
import { Icon } from '../icons/Icon';

export const CODE_COPIED_MS = 1200;

export function textOf(children: ReactNode): string {
  if (children == null || typeof children === 'boolean') return '';
  if (typeof children === 'string' || typeof children === 'number') return String(children);
  if (Array.isArray(children)) return children.map(textOf).join('');
  if (isValidElement(children)) return textOf((children.props as { children?: ReactNode }).children);
  return '';
}

/** The language a fenced block names ("```ts"), from the class the markdown renderer gives its code. */
export function codeLanguage(children: ReactNode): string {
  const code = Array.isArray(children) ? children.find(isValidElement) : children;
  const className = isValidElement(code) ? String((code.props as { className?: string }).className ?? '') : '';
  return /(?:^|\s)language-([^\s]+)/.exec(className)?.[1] ?? '';
}

/** A fenced code block with its language and a copy button. */
export function CodeBlock({ children }: { children?: ReactNode }) {
  const t = conversationCatalog.useFeatureI18n();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), CODE_COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const language = codeLanguage(children);
  const copy = () => {
    navigator.clipboard?.writeText(textOf(children).replace(/\n$/, '')).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  return (
    <div className="code-block" data-language={language || undefined}>
      <div className="code-head">
        <span className="code-language">{language}</span>
        <button
          type="button"
          className="code-copy"
          title={t('markdown.copyCode')}
          aria-label={t('markdown.copyCode')}
          onClick={copy}
        >
          <Icon name={copied ? 'check' : 'copy'} size={13} />
          {copied ? t('markdown.copied') : null}
        </button>
      </div>
      <pre>{children}</pre>
    </div>
  );
}
