import { conversationCatalog } from '../../i18n/feature/conversationCatalog';
import { platformName } from './helpers';

type ConversationKey = Parameters<typeof conversationCatalog.translate>[1];

const TOOL_TITLES: Record<string, ConversationKey> = {
  write_file: 'approval.tool.writeFile',
  replace_in_file: 'approval.tool.editFile',
  apply_patch: 'approval.tool.applyPatch',
  apply_unified_diff: 'approval.tool.applyPatch',
  run_shell: 'approval.tool.runCommand',
  send_message: 'approval.tool.sendMessage',
  send_file: 'approval.tool.sendFile',
};

const own = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export function toolTitle(name: string, locale: string): string {
  return own(TOOL_TITLES, name) ? conversationCatalog.translate(locale, TOOL_TITLES[name]) : name;
}

export function approvalLabels(name: string, locale: string): { allow: string; deny: string } {
  const [allow, deny]: [ConversationKey, ConversationKey] =
    name === 'save_skill' ? ['approval.addSkills', 'approval.notNow'] : ['approval.allowOnce', 'approval.deny'];
  return { allow: conversationCatalog.translate(locale, allow), deny: conversationCatalog.translate(locale, deny) };
}

export interface ApprovalScope {
  text: string;
  outbound: boolean;
}

export function approvalScope(
  name: string,
  args: Record<string, any> | undefined,
  category: string | undefined,
  locale: string,
): ApprovalScope {
  const t = (key: ConversationKey, values?: Record<string, unknown>) =>
    conversationCatalog.translate(locale, key, values);
  if (name === 'save_skill') return { text: t('approval.scopeSkills'), outbound: false };
  if (category === 'connector') return { text: t('approval.scopeConnector'), outbound: true };
  if (name === 'send_message' || name === 'send_file') {
    const raw = String(args?.target ?? '');
    const head = raw.split(':')[0];
    const target = head ? platformName(head) : t('approval.connectedChat');
    return { text: t('approval.scopeLeaves', { target }), outbound: true };
  }
  const stays = t('approval.scopeStays');
  const overwrite = name === 'write_file' && args?.overwrite === true;
  return { text: overwrite ? `${stays} · ${t('approval.scopeOverwrite')}` : stays, outbound: false };
}
