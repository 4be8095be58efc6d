import { useState } from 'react';
import { connectConnector } from '../api/connectors';
import { catalogD } from '../i18n/feature/catalogD';

export function SlackTokenForm({ onSuccess }: { onSuccess: () => void }) {
  const t = catalogD.useFeatureI18n();
  const [bot, setBot] = useState('');
  const [app, setApp] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const ready = bot.trim() !== '' && app.trim() !== '';

  const submit = async () => {
    setBusy(true);
    setError('');
    try {
      const answer = await connectConnector('slack', { bot_token: bot.trim(), app_token: app.trim() });
      if (answer?.ok) onSuccess();
      else setError(answer?.error || t('common.connectFailed'));
    } catch {
      setError(t('common.connectFailed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="manual-connect"
      onSubmit={(e) => {
        e.preventDefault();
        if (ready) void submit();
      }}
    >
      <ol className="manual-steps">
        <li>{t('slackManual.createApp')}</li>
        <li>{t('slackManual.enableSocket')}</li>
        <li>{t('slackManual.pasteTokens')}</li>
      </ol>
      <input name="bot_token" type="password" placeholder={`${t('field.botToken')} (xoxb-…)`} value={bot} onChange={(e) => setBot(e.target.value)} />
      <input name="app_token" type="password" placeholder={`${t('field.appToken')} (xapp-…)`} value={app} onChange={(e) => setApp(e.target.value)} />
      {error && <p className="integrations-error">{error}</p>}
      <button type="submit" className="primary-button" disabled={busy || !ready}>
        {busy ? t('common.validating') : t('common.connect')}
      </button>
      <p className="integrations-muted">{t('slackManual.oneMode')}</p>
    </form>
  );
}
