import { useEffect, useState } from 'react';
import { allowUser, getSlackDirectory } from '../api/connectors';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useOutsideClose } from '../shared/useOutsideClose';
import { Icon } from '../shared/icons/Icon';

interface Member {
  id: string;
  name?: string;
  handle?: string;
  guest?: boolean;
}

interface Props {
  team?: string;
  listed: string[];
  onChanged: () => void;
  onPick?: (member: Member) => Promise<{ ok?: boolean; error?: string } | void>;
  label?: string;
  delayMs?: number;
}

export function PersonPicker({ team, listed, onChanged, onPick, label, delayMs = 200 }: Props) {
  const t = integrationsCatalog.useFeatureI18n();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [members, setMembers] = useState<Member[]>([]);
  const [error, setError] = useState('');

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => {
      getSlackDirectory(team ?? 'default', text).then(
        (answer) => {
          if (answer?.ok) {
            setMembers(answer.members ?? []);
            setError('');
          } else setError(answer?.error || t('slack.directoryUnavailable'));
        },
        () => setError(t('slack.directoryUnavailable')),
      );
    }, delayMs);
    return () => clearTimeout(timer);
  }, [open, text, team, delayMs, t]);

  const box = useOutsideClose<HTMLDivElement>(open, () => setOpen(false), { escape: false });

  const pick = async (m: Member) => {
    try {
      const answer = onPick ? await onPick(m) : await allowUser('slack', m.id, team, m.name);
      if (answer && answer.ok === false) return setError(answer.error || t('slack.addPersonFailed'));
    } catch {
      return setError(t('slack.addPersonFailed'));
    }
    setOpen(false);
    setText('');
    onChanged();
  };

  const shown = members.filter((m) => !listed.includes(m.id));
  return (
    <div className="person-picker" ref={box}>
      <button
        type="button"
        className="dashed-button"
        title={t('slack.pickDirectory')}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="plus" size={13} /> {label ?? t('slack.addPerson')}
      </button>
      {open && (
        <div className="person-panel" role="dialog">
          <input
            autoFocus
            value={text}
            placeholder={t('slack.typeName')}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}
          />
          {error && <p className="integrations-error">{error}</p>}
          {shown.length === 0 && !error && <p className="integrations-muted">{t('common.noMatches')}</p>}
          {shown.map((m) => (
            <div
              key={m.id}
              className="person-option"
              data-member={m.id}
              onMouseDown={(e) => {
                e.preventDefault();
                void pick(m);
              }}
            >
              <span>{m.name || m.id}</span>
              {m.handle && <small className="integrations-muted"> @{m.handle}</small>}
              {m.guest && <span className="badge">{t('slack.guest')}</span>}
            </div>
          ))}
          <small className="integrations-muted">{t('slack.directoryLocal')}</small>
        </div>
      )}
    </div>
  );
}
