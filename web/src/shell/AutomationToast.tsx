import { useEffect } from 'react';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';

export interface ToastState {
  title: string;
  sessionId: string;
  workspace: string;
  agent: string;
  time: string;
  /** Bumped on every set, so a new start restarts the countdown. */
  stamp: number;
}

export function AutomationToast({
  toast,
  durationMs,
  onView,
  onClose,
}: {
  toast: ToastState;
  durationMs: number;
  onView: () => void;
  onClose: () => void;
}) {
  const t = conversationCatalog.useFeatureI18n();
  const { t: tm } = useI18n();
  useEffect(() => {
    const timer = setTimeout(onClose, durationMs);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [toast.stamp, durationMs]);
  return (
    <div className="automation-toast" role="status" data-testid="automation-toast">
      <div className="toast-text">
        <strong>{t('automation.started')}</strong>
        <span>{t('automation.runAt', { title: toast.title, time: toast.time })}</span>
      </div>
      <button type="button" onClick={onView}>
        {t('automation.viewRun')}
      </button>
      <button type="button" className="toast-close" title={tm('inbox.dismiss')} onClick={onClose}>
        ×
      </button>
      <div key={toast.stamp} className="toast-bar" style={{ animationDuration: `${durationMs}ms` }} />
    </div>
  );
}
