import { useState } from 'react';
import { disconnectGcalAccount, disconnectGmailAccount, setGcalDefaultAccount, setGmailDefaultAccount, setGmailFilters } from '../api/connectors';
import { catalogD, type KeyD } from '../i18n/feature/catalogD';
import { ConnectorBadge } from '../shared/connectors/ConnectorBadge';
import { ChipListInput } from './ChipListInput';
import { ConnectorToolsList } from './ConnectorToolsList';
import type { Connector } from './types';

interface MailAccount {
  email: string;
  default?: boolean;
  needs_reauth?: boolean;
}

interface Variant {
  title: string;
  setDefault: (email: string) => Promise<unknown>;
  disconnect: (email: string) => Promise<unknown>;
  disconnectLabel: KeyD;
  footer: KeyD;
}

const GMAIL: Variant = { title: 'Gmail', setDefault: setGmailDefaultAccount, disconnect: disconnectGmailAccount, disconnectLabel: 'gmail.disconnectMailbox', footer: 'gmail.filterHelp' };
const CALENDAR: Variant = {
  title: 'Google Calendar',
  setDefault: setGcalDefaultAccount,
  disconnect: disconnectGcalAccount,
  disconnectLabel: 'accounts.disconnectAccount',
  footer: 'calendar.approvalHelp',
};

/** Removes every entry equal to the item; entries are otherwise kept as typed, repeats included. */
export const withoutEntry = (list: string[], item: string) => list.filter((entry) => entry !== item);

function AccountsBlock({ connector, variant, onChanged }: { connector: Connector; variant: Variant; onChanged: () => void }) {
  const t = catalogD.useFeatureI18n();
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
      <header className="connector-screen-head">
        <ConnectorBadge connector={connector} size={44} />
        <div>
          <h2>{variant.title}</h2>
          <p>
            <span className="dot tone-green" /> {t(accounts.length === 1 ? 'accounts.countOne' : 'accounts.countOther', { count: accounts.length })}
          </p>
        </div>
      </header>
      <section>
        <h3>{t('accounts.title')}</h3>
        {accounts.map((a) => (
          <div key={a.email} className="account-row" data-account={a.email}>
            <span>{a.email}</span>
            {a.default && <span className="badge">{t('common.default')}</span>}
            {a.needs_reauth && <span className="tone-amber">⚠ {t('common.signInAgain')}</span>}
            {!a.default && (
              <button className="small-button" onClick={() => act(a.email, () => variant.setDefault(a.email))}>
                {t('common.makeDefault')}
              </button>
            )}
            <button title={t(variant.disconnectLabel)} aria-label={t(variant.disconnectLabel)} disabled={busy === a.email} onClick={() => act(a.email, () => variant.disconnect(a.email))}>
              ×
            </button>
          </div>
        ))}
      </section>
    </>
  );
}

export function GmailScreen({ connector, onChanged }: { connector: Connector; onChanged: () => void }) {
  const t = catalogD.useFeatureI18n();
  const filters = ((connector as any).filters ?? {}) as { senders?: string[]; labels?: string[] };
  const senders = filters.senders ?? [];
  const labels = filters.labels ?? [];
  const save = (change: { senders: string[] } | { labels: string[] }) => {
    setGmailFilters(change).catch(() => undefined).finally(onChanged);
  };
  return (
    <div className="connector-screen" data-testid="gmail-screen">
      <AccountsBlock connector={connector} variant={GMAIL} onChanged={onChanged} />
      <section>
        <h3>{t('gmail.neverShow')}</h3>
        <div className="filter-row" data-filter="senders">
          <span>{t('gmail.senders')}</span>
          <ChipListInput
            items={senders}
            placeholder={t('gmail.senderPlaceholder')}
            removeLabel={t('common.remove')}
            onAdd={(text) => save({ senders: [...senders, text] })}
            onRemove={(item) => save({ senders: withoutEntry(senders, item) })}
          />
        </div>
        <div className="filter-row" data-filter="labels">
          <span>{t('gmail.labels')}</span>
          <ChipListInput
            items={labels}
            placeholder={t('gmail.labelPlaceholder')}
            removeLabel={t('common.remove')}
            onAdd={(text) => save({ labels: [...labels, text] })}
            onRemove={(item) => save({ labels: withoutEntry(labels, item) })}
          />
        </div>
        <p className="integrations-muted">{t('gmail.filtersEnforced')}</p>
      </section>
      <ConnectorToolsList connector={connector} onChanged={onChanged} />
      <p className="integrations-muted">{t(GMAIL.footer)}</p>
    </div>
  );
}

export function CalendarScreen({ connector, onChanged }: { connector: Connector; onChanged: () => void }) {
  const t = catalogD.useFeatureI18n();
  return (
    <div className="connector-screen" data-testid="calendar-screen">
      <AccountsBlock connector={connector} variant={CALENDAR} onChanged={onChanged} />
      <ConnectorToolsList connector={connector} onChanged={onChanged} />
      <p className="integrations-muted">{t(CALENDAR.footer)}</p>
    </div>
  );
}
