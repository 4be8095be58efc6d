import { useEffect, useState } from 'react';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { useLocale } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { formatDateTime, formatTime } from '../shared/dates';

export const COPIED_MS = 1200;

export function MessageFooter({ text, ts, copiedMs = COPIED_MS }: { text: string; ts?: number; copiedMs?: number }) {
  const t = workspaceCatalog.useFeatureI18n();
  const locale = useLocale();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedMs);
    return () => clearTimeout(timer);
  }, [copied, copiedMs]);
  const copy = () => {
    navigator.clipboard?.writeText(text).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  const date = typeof ts === 'number' ? new Date(ts * 1000) : null;
  return (
    <div className="message-footer">
      <button
        type="button"
        className="copy-button"
        title={t('transcript.copy')}
        aria-label={t('transcript.copy')}
        onClick={copy}
      >
        {copied ? t('transcript.copied') : <Icon name="copy" size={13} />}
      </button>
      {date && <time title={formatDateTime(date, locale)}>{formatTime(date, locale)}</time>}
    </div>
  );
}
