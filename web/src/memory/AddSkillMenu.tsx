import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { Menu } from '../shared/menu/Menu';
import { useMenuButton } from '../shared/menu/useMenuButton';

interface Props {
  onWrite: () => void;
  onImport: () => void;
  onCreate?: () => void;
}

export function AddSkillMenu({ onWrite, onImport, onCreate }: Props) {
  const { t } = useI18n();
  const menu = useMenuButton();
  const choose = (action: () => void) => () => {
    menu.close();
    action();
  };
  const entries = [
    { key: 'write', title: t('skills.writeMyself'), help: t('skills.writeMyselfHelp'), action: onWrite },
    { key: 'import', title: t('skills.importFile'), help: t('skills.importFileHelp'), action: onImport },
    { key: 'create', title: t('skills.createWithTenvora'), help: t('skills.createWithTenvoraHelp'), action: onCreate },
  ];
  return (
    <div className="add-skill">
      <button type="button" className="primary" {...menu.button}>
        <Icon name="plus" /> {t('skills.add')}
      </button>
      {menu.open && (
        <Menu className="add-skill-menu" trigger={menu.trigger} onClose={menu.close}>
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
        </Menu>
      )}
    </div>
  );
}
