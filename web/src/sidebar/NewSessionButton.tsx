import type { PersonaSummary } from '../api/personas';
import { useI18n } from '../i18n/useI18n';
import { agentIcon, agentLabel } from '../shared/agentLabel';
import { Icon } from '../shared/icons/Icon';
import { Menu } from '../shared/menu/Menu';
import { useMenuButton } from '../shared/menu/useMenuButton';
import { personasFlagOn } from '../shared/storage';
import type { ShowView } from './types';

interface Props {
  /** The personas, or null until they load (or when they cannot). */
  personas: PersonaSummary[] | null;
  agent: string;
  mainLabel: string;
  onNewSession: (agent?: string) => void;
  onShowView: ShowView;
}

/** New conversation, with a menu of the personas to start it as when there is more than one. */
export function NewSessionButton({ personas, agent, mainLabel, onNewSession, onShowView }: Props) {
  const { t } = useI18n();
  const menu = useMenuButton();
  const enabled = (personas ?? []).filter((x) => x.enabled);
  const single = !!personas && enabled.length <= 1;
  const target = single ? (enabled[0]?.id ?? agent) : agent;
  return (
    <div className="new-session-split">
      <button type="button" className="sidebar-new" onClick={() => onNewSession(target)}>
        <Icon name="plus" />
        {t('sidebar.newSession')}
      </button>
      {!single && (
        <button type="button" className="sidebar-new-chevron" title={t('sidebar.choosePersona')} {...menu.button}>
          <Icon name="chevronDown" size={14} />
        </button>
      )}
      {menu.open && (
        <Menu className="start-menu" trigger={menu.trigger} onClose={menu.close}>
          <div className="menu-heading">{t('sidebar.startAs')}</div>
          {enabled.map((persona) => {
            const icon = agentIcon(persona);
            return (
              <button
                key={persona.id}
                type="button"
                role="menuitem"
                onClick={() => {
                  menu.close();
                  onNewSession(persona.id);
                }}
              >
                {/^[\x00-\x7f]*$/.test(icon) ? <Icon name={icon} /> : <span>{icon}</span>}
                <span>{agentLabel(persona.name, persona.id, mainLabel)}</span>
                {persona.tagline && <span className="muted">{persona.tagline}</span>}
              </button>
            );
          })}
          {personasFlagOn() && (
            <button type="button" role="menuitem" onClick={() => onShowView('settings', 'personas')}>
              {t('sidebar.managePersonas')}
            </button>
          )}
        </Menu>
      )}
    </div>
  );
}
