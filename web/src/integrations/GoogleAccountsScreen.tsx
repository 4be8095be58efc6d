import { useState } from 'react';
import {
  disconnectGcalAccount,
  disconnectGmailAccount,
  setGcalDefaultAccount,
  setGmailDefaultAccount,
  setGmailFilters,
} from '../api/connectors';
import { integrationsCatalog, type IntegrationsKey } from '../i18n/feature/integrationsCatalog';
import { ChipListInput } from './ChipListInput';
import { ConnectorScreenHead } from './ConnectorScreenHead';
import { ConnectorToolsList } from './ConnectorToolsList';
import type { Connector } from './types';
import { Icon } from '../shared/icons/Icon';

interface MailAccount {
  email: string;
  default?: boolean;
  needs_reauth?: boolean;
}

interface Variant {
  title: string;
  setDefault: (email: string) => Promise<unknown>;
  disconnect: (email: string) => Promise<unknown>;
  disconnectLabel: IntegrationsKey;
  footer: IntegrationsKey;
}

const GMAIL: Variant = {
  title: 'Gmail',
  setDefault: setGmailDefaultAccount,
  disconnect: disconnectGmailAccount,
  disconnectLabel: 'gmail.disconnectMailbox',
  footer: 'gmail.filterHelp',
};
const CALENDAR: Variant = {
  title: 'Google Calendar',
  setDefault: setGcalDefaultAccount,
  disconnect: disconnectGcalAccount,
  disconnectLabel: 'accounts.disconnectAccount',
  footer: 'calendar.approvalHelp',
};

/** Removes every entry equal to the item; entries are otherwise kept as typed, repeats included. */
export const withoutEntry = (list: string[], item: string) => list.filter((entry) => entry !== item);

function AccountsBlock({
  connector,
  variant,
  onChanged,
}: {
  connector: Connector;
  variant: Variant;
  onChanged: () => void;
}) {
  const t = integrationsCatalog.useFeatureI18n();
  const [busy, setBusy] = useState('');
  const accounts = ((connector as any).accounts ?? []) as MailAccount[];
  const act = (email: string, request: () => Promise<unknown>) => {
    setBusy(email);
    request()
      .catch(() => undefined)
      .finally(() => {
        setBusy('');
        onChanged();
      });
  };
  return (
    <>
      <ConnectorScreenHead
        connector={connector}
        title={variant.title}
        tone="green"
        status={t(accounts.length === 1 ? 'accounts.countOne' : 'accounts.countOther', { count: accounts.length })}
      />
      <section>
        <h3>{t('accounts.title')}</h3>
        {accounts.map((a) => (
          <div key={a.email} className="account-row" data-account={a.email}>
            <span>{a.email}</span>
            {a.default && <span className="badge">{t('common.default')}</span>}
            {a.needs_reauth && (
              <span className="tone-amber">
                <Icon name="warning" size={12} /> {t('common.signInAgain')}
              </span>
            )}
            {!a.default && (
              <button className="small-button" onClick={() => act(a.email, () => variant.setDefault(a.email))}>
                {t('common.makeDefault')}
              </button>
            )}
            <button
              title={t(variant.disconnectLabel)}
              aria-label={t(variant.disconnectLabel)}
              disabled={busy === a.email}
              onClick={() => act(a.email, () => variant.disconnect(a.email))}
            >
              ×
            </button>
          </div>
        ))}
      </section>
    </>
  );
}

type GmailFilter = 'senders' | 'labels';

const GMAIL_FILTERS: { kind: GmailFilter; label: IntegrationsKey; placeholder: IntegrationsKey }[] = [
  { kind: 'senders', label: 'gmail.senders', placeholder: 'gmail.senderPlaceholder' },
  { kind: 'labels', label: 'gmail.labels', placeholder: 'gmail.labelPlaceholder' },
];

export function GmailScreen({ connector, onChanged }: { connector: Connector; onChanged: () => void }) {
  const t = integrationsCatalog.useFeatureI18n();
  const filters = ((connector as any).filters ?? {}) as Partial<Record<GmailFilter, string[]>>;
  const save = (kind: GmailFilter, list: string[]) => {
    setGmailFilters({ [kind]: list })
      .catch(() => undefined)
      .finally(onChanged);
  };
  return (
    <div className="connector-screen" data-testid="gmail-screen">
      <AccountsBlock connector={connector} variant={GMAIL} onChanged={onChanged} />
      <section>
        <h3>{t('gmail.neverShow')}</h3>
        {GMAIL_FILTERS.map(({ kind, label, placeholder }) => {
          const list = filters[kind] ?? [];
          return (
            <div key={kind} className="filter-row" data-filter={kind}>
              <span>{t(label)}</span>
              <ChipListInput
                items={list}
                placeholder={t(placeholder)}
                removeLabel={t('common.remove')}
                onAdd={(text) => save(kind, [...list, text])}
                onRemove={(item) => save(kind, withoutEntry(list, item))}
              />
            </div>
          );
        })}
        <p className="integrations-muted">{t('gmail.filtersEnforced')}</p>
      </section>
      <ConnectorToolsList connector={connector} onChanged={onChanged} />
      <p className="integrations-muted">{t(GMAIL.footer)}</p>
    </div>
  );
}

export function CalendarScreen({ connector, onChanged }: { connector: Connector; onChanged: () => void }) {
  const t = integrationsCatalog.useFeatureI18n();
  return (
    <div className="connector-screen" data-testid="calendar-screen">
      <AccountsBlock connector={connector} variant={CALENDAR} onChanged={onChanged} />
      <ConnectorToolsList connector={connector} onChanged={onChanged} />
      <p className="integrations-muted">{t(CALENDAR.footer)}</p>
    </div>
  );
}
