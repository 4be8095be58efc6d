import { useState } from 'react';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useConnectSubmit } from './useConnectSubmit';

export function SlackTokenForm({ onSuccess }: { onSuccess: () => void }) {
  const t = integrationsCatalog.useFeatureI18n();
  const [bot, setBot] = useState('');
  const [app, setApp] = useState('');
  const { busy, error, submit } = useConnectSubmit(onSuccess);
  const ready = bot.trim() !== '' && app.trim() !== '';

  return (
    <form
      className="manual-connect"
      onSubmit={(e) => {
        e.preventDefault();
        if (ready) void submit('slack', { bot_token: bot.trim(), app_token: app.trim() });
      }}
    >
      <ol className="manual-steps">
        <li>{t('slackManual.createApp')}</li>
        <li>{t('slackManual.enableSocket')}</li>
        <li>{t('slackManual.pasteTokens')}</li>
      </ol>
      <input
        name="bot_token"
        type="password"
        placeholder={`${t('field.botToken')} (xoxb-…)`}
        value={bot}
        onChange={(e) => setBot(e.target.value)}
      />
      <input
        name="app_token"
        type="password"
        placeholder={`${t('field.appToken')} (xapp-…)`}
        value={app}
        onChange={(e) => setApp(e.target.value)}
      />
      {error && <p className="integrations-error">{error}</p>}
      <button type="submit" className="primary-button" disabled={busy || !ready}>
        {busy ? t('common.validating') : t('common.connect')}
      </button>
      <p className="integrations-muted">{t('slackManual.oneMode')}</p>
    </form>
  );
}
