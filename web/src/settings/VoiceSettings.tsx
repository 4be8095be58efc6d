import { useI18n } from '../i18n/useI18n';
import type { MainKey } from '../i18n/mainCatalog';
import { voiceErrorMessage } from '../shared/errors/errorMessages';
import { useVoiceSetup } from './useVoiceSetup';
import { canTest, DEFAULT_MODEL_BYTES, downloadFigures, formatMiB, voiceReady } from './voiceModel';

const REQUIREMENTS: Array<[MainKey, MainKey]> = [
  ['voice.mac', 'voice.macRequirement'],
  ['voice.windows', 'voice.windowsRequirement'],
  ['voice.memory', 'voice.memoryRequirement'],
  ['voice.processor', 'voice.processorRequirement'],
];

export function VoiceSettings() {
  const { t, locale } = useI18n();
  const voice = useVoiceSetup();
  const { status, phase } = voice;
  const header = (
    <header className="settings-header">
      <h2>{t('voice.title')}</h2>
      <p className="muted">{t('voice.subtitle')}</p>
    </header>
  );
  if (!voice.inShell) {
    return (
      <div className="voice-settings" data-testid="voice-settings">
        {header}
        <div className="settings-card">{t('voice.desktopOnly')}</div>
      </div>
    );
  }
  const verified = Boolean(status?.model_verified);
  const downloading = phase === 'downloading' || Boolean(status?.download_in_progress);
  const ready = voiceReady(status);
  const size = formatMiB(status ? status.model_bytes : DEFAULT_MODEL_BYTES);
  const figures = downloadFigures(voice.progress, status);
  const testLabel: MainKey = status?.recording
    ? 'voice.stopAndCheck'
    : phase === 'transcribing'
      ? 'voice.transcribing'
      : ready
        ? 'voice.testAgain'
        : 'voice.testMicrophone';
  return (
    <div className="voice-settings" data-testid="voice-settings" data-phase={phase}>
      {header}
      <div className="settings-card">
        <strong>{t('voice.privateTitle')}</strong> <span className="muted">{t('voice.privateHelp')}</span>
      </div>
      <div className="settings-card" data-testid="voice-device">
        <div className="settings-card-head">
          <strong>{t('voice.thisDevice')}</strong>
          {status && (
            <span className="settings-badge">{status.supported ? t('voice.compatible') : t('voice.unsupported')}</span>
          )}
        </div>
        <p className="muted">{status?.device_summary || t('voice.checking')}</p>
        {/* The shell gives a reason only for a computer that cannot run voice input. */}
        {status?.compatibility_reason && (
          <p className="settings-danger">
            {voiceErrorMessage(locale, { kind: 'unsupported', message: status.compatibility_reason })}
          </p>
        )}
        <div className="voice-requirements">
          {REQUIREMENTS.map(([label, value]) => (
            <div key={label}>
              <span className="muted">{t(label)}</span>
              <span>{t(value)}</span>
            </div>
          ))}
        </div>
      </div>
      <div className="settings-card" data-testid="voice-model">
        <div className="settings-card-head">
          <span>
            <strong>{t('voice.modelTitle')}</strong>
            <span className="muted settings-help">
              {t(verified ? 'voice.installedVerified' : 'voice.localModel', { size })}
            </span>
          </span>
          <span className="settings-actions">
            {verified ? (
              <>
                <span className="settings-badge">{t('voice.verified')}</span>
                <button type="button" onClick={voice.repair}>
                  {t('voice.repair')}
                </button>
                <button type="button" className="danger" onClick={voice.remove}>
                  {t('voice.delete')}
                </button>
              </>
            ) : downloading ? (
              <button type="button" onClick={voice.cancel}>
                {t('voice.cancel')}
              </button>
            ) : phase === 'verifying' ? (
              <span className="muted">{t('voice.verifying')}</span>
            ) : (
              <button type="button" className="primary" disabled={!status?.supported} onClick={voice.download}>
                {t('voice.downloadModel')}
              </button>
            )}
          </span>
        </div>
        {downloading && (
          <div className="voice-progress" data-testid="voice-progress">
            <progress max={100} value={figures.percent} />
            <span>
              {t('voice.downloadProgress', {
                downloaded: formatMiB(figures.downloaded),
                total: formatMiB(figures.total),
              })}
            </span>
            <span>{figures.percent}%</span>
          </div>
        )}
      </div>
      <div className="settings-card" data-testid="voice-test">
        <div className="settings-card-head">
          <span>
            <strong>{t('voice.microphoneTest')}</strong>
            <span className="muted settings-help">{t(ready ? 'voice.testReadyHelp' : 'voice.testSetupHelp')}</span>
          </span>
          <span className="settings-actions">
            {ready && <span className="settings-badge">{t('voice.ready')}</span>}
            <button type="button" disabled={!canTest(status) || phase === 'transcribing'} onClick={voice.test}>
              {t(testLabel)}
            </button>
          </span>
        </div>
        {status?.recording && <p className="voice-listening">{t('voice.listening')}</p>}
        {voice.transcript && <p className="voice-transcript">“{voice.transcript}”</p>}
      </div>
      {voice.error && (
        <p className="settings-alert" role="alert">
          {voice.error}
        </p>
      )}
    </div>
  );
}
