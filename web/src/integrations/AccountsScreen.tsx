import { useState } from 'react';
import { disconnectAccount, setDefaultAccount } from '../api/connectors';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { ConnectorScreenHead } from './ConnectorScreenHead';
import { ConnectorToolsList } from './ConnectorToolsList';
import { ManualConnectForm } from './ManualConnectForm';
import type { Connector } from './types';
import type { ConnectorsPane } from './useConnectorsPane';
import { Icon } from '../shared/icons/Icon';

export function AccountsScreen({ connector, pane }: { connector: Connector; pane: ConnectorsPane }) {
  const t = integrationsCatalog.useFeatureI18n();
  const [adding, setAdding] = useState(false);
  const accounts = connector.accounts ?? [];
  const act = (request: Promise<unknown>) => {
    request.catch(() => undefined).finally(pane.reload);
  };
  return (
    <div className="connector-screen" data-testid="accounts-screen">
      <ConnectorScreenHead
        connector={connector}
        tone="green"
        status={t(accounts.length === 1 ? 'accounts.countOne' : 'accounts.countOther', { count: accounts.length })}
        action={
          <button className="secondary-button" onClick={() => setAdding((a) => !a)}>
            <Icon name="plus" size={13} /> {t('accounts.addAccount')}
          </button>
        }
      />
      <section>
        <h3>{t('accounts.title')}</h3>
        {accounts.map((a) => (
          <div key={a.account_id} className="account-row" data-account={a.account_id}>
            <span>{a.name || a.account_id}</span>
            {a.name && a.name !== a.account_id && <span className="integrations-muted">{a.account_id}</span>}
            {a.default ? (
              <span className="badge">{t('common.default')}</span>
            ) : (
              <button className="small-button" onClick={() => act(setDefaultAccount(connector.name, a.account_id))}>
                {t('common.makeDefault')}
              </button>
            )}
            <button
              title={t('accounts.disconnectAccount')}
              aria-label={t('accounts.disconnectAccount')}
              onClick={() => act(disconnectAccount(connector.name, a.account_id))}
            >
              ×
            </button>
          </div>
        ))}
      </section>
      {adding && (
        <section>
          <h3>{connector.managed ? t('accounts.addManually') : t('accounts.addAccount')}</h3>
          <ManualConnectForm
            connector={connector}
            cloud={pane.cloud}
            onSuccess={() => {
              setAdding(false);
              pane.reload();
            }}
          />
        </section>
      )}
      <ConnectorToolsList connector={connector} onChanged={pane.reload} />
      <p className="integrations-muted">{t('accounts.separateHelp')}</p>
    </div>
  );
}
