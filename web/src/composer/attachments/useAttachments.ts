import { translateText } from '../composerText';
import type { Locale } from '../../i18n/locales';
import { useCallback, useEffect, useRef, useState } from 'react';
import { inspectPdf } from '../../api/providers';
import { getSettings } from '../../api/settings';
import { useLocale } from '../../i18n/useI18n';
import type { Attachment } from '../../shared/attachment';
import { mergeAttachments, NOTICE_MS } from './fileRules';
import { browserReaders, takeFiles, type Notice } from './takeFiles';

const DEPS = { getSettings, inspectPdf, ...browserReaders };

export function noticeText(locale: Locale, n: Notice): string {
  if (n.key === 'size')
    return translateText(locale, 'composer.fileTooLarge', { name: n.name, size: n.size, limit: n.limit });
  if (n.key === 'pages')
    return translateText(locale, 'composer.pdfPagesOver', { name: n.name, pages: n.pages, limit: n.limit });
  return translateText(locale, 'composer.pdfSkippedReason', {
    name: n.name,
    reason: n.reason ?? translateText(locale, 'composer.pdfUnreadable'),
  });
}

/** Attachments and the last notice; each batch merges against the latest list when it finishes. */
export function useAttachments(noticeMs = NOTICE_MS) {
  const locale = useLocale();
  const [attachments, setAttachments] = useState<Attachment[]>([]);
  const [notice, setNotice] = useState('');
  const [pending, setPending] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const show = useCallback(
    (text: string) => {
      clearTimeout(timer.current);
      setNotice(text);
      timer.current = setTimeout(() => setNotice(''), noticeMs);
    },
    [noticeMs],
  );
  useEffect(() => () => clearTimeout(timer.current), []);
  const addFiles = useCallback(
    async (files: File[]) => {
      setPending((n) => n + 1);
      try {
        const { accepted, notices } = await takeFiles(files, DEPS);
        for (const n of notices) show(noticeText(locale, n));
        if (accepted.length > 0) setAttachments((current) => mergeAttachments(current, accepted));
      } finally {
        setPending((n) => n - 1);
      }
    },
    [locale, show],
  );
  return {
    attachments,
    notice,
    pending,
    addFiles,
    merge: (more: Attachment[]) => setAttachments((current) => mergeAttachments(current, more)),
    remove: (index: number) => setAttachments((current) => current.filter((_, i) => i !== index)),
    clear: () => setAttachments([]),
    dismissNotice: () => {
      clearTimeout(timer.current);
      setNotice('');
    },
  };
}
