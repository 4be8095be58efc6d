import { useI18n } from '../i18n/useI18n';
import type { InboxItem } from '../cards';
import { agentIcon } from '../shared/agentLabel';
import { Icon } from '../shared/icons/Icon';
import { itemAgent, type PersonaRef } from './inboxModel';

interface Props {
  item: InboxItem;
  personas: PersonaRef[];
  onOpenSession: (id: string, workspace: string, agent: string) => void;
}

export function SessionChip({ item, personas, onOpenSession }: Props) {
  const { t } = useI18n();
  const agent = itemAgent(item);
  const persona = personas.find((p) => p.id === agent);
  const icon = persona ? agentIcon(persona) : 'diamond';
  const sessionId = String(item.session_id ?? '');
  const title = String(item.session_title || sessionId);
  const exists = item.session_exists !== false;
  return (
    <button
      type="button"
      className="session-chip"
      data-testid="session-chip"
      disabled={!exists}
      title={exists ? `${t('inbox.openSession')}: “${title}”` : t('inbox.sessionUnavailable')}
      onClick={() => onOpenSession(sessionId, String(item.session_workspace ?? ''), agent)}
    >
      {/[^\x00-\x7f]/.test(icon) ? <span>{icon}</span> : <Icon name={icon} size={12} />}
      <span className="session-chip-title">{title}</span>
      <span aria-hidden="true">›</span>
    </button>
  );
}
