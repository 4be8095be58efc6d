import { useState } from 'react';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { useOutsideClose } from '../shared/useOutsideClose';

interface Props {
  onWrite: () => void;
  onImport: () => void;
  onCreate?: () => void;
}

export function AddSkillMenu({ onWrite, onImport, onCreate }: Props) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const box = useOutsideClose<HTMLDivElement>(open, () => setOpen(false));
  const choose = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  const entries = [
    { key: 'write', title: t('skills.writeMyself'), help: t('skills.writeMyselfHelp'), action: onWrite },
    { key: 'import', title: t('skills.importFile'), help: t('skills.importFileHelp'), action: onImport },
    { key: 'create', title: t('skills.createWithTenvora'), help: t('skills.createWithTenvoraHelp'), action: onCreate },
  ];
  return (
    <div className="add-skill" ref={box}>
      <button type="button" className="primary" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <Icon name="plus" /> {t('skills.add')}
      </button>
      {open && (
        <div className="add-skill-menu" role="menu">
          {entries.map((entry) => (
            <button
              key={entry.key}
              type="button"
              role="menuitem"
              data-entry={entry.key}
              disabled={!entry.action}
              onClick={entry.action ? choose(entry.action) : undefined}
            >
              <strong>{entry.title}</strong>
              <span className="muted">{entry.help}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
