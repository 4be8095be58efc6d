import { conversationCatalog } from '../../i18n/feature/conversationCatalog';
import { approvalLabels, toolTitle } from '../../shared/tools/approvalTexts';
import type { ApprovalItem, RunContext } from '../promptItems';

export interface DecisionButton {
  decision: 'once' | 'always_task' | 'always_tool' | 'always_command' | 'deny';
  label: string;
  title?: string;
  style: 'primary' | 'secondary' | 'quiet';
}

export const EDIT_TOOLS = ['write_file', 'replace_in_file', 'apply_patch', 'apply_unified_diff'];

export const everyTimeApplies = (item: ApprovalItem, run: RunContext | null) => Boolean(run && item.standingTarget);

export function decisionButtons(
  item: ApprovalItem,
  run: RunContext | null,
  locale: string,
  primaryLabel?: string,
): DecisionButton[] {
  const t = (key: Parameters<typeof conversationCatalog.translate>[1], values?: Record<string, unknown>) =>
    conversationCatalog.translate(locale, key, values);
  const labels = approvalLabels(item.name, locale);
  const buttons: DecisionButton[] = [{ decision: 'once', label: primaryLabel ?? labels.allow, style: 'primary' }];
  const everyTime = everyTimeApplies(item, run);
  if (everyTime) {
    buttons.push({
      decision: 'always_task',
      label: t('approval.allowEveryTime'),
      title: t('approval.alwaysTaskTitle', {
        tool: item.name,
        target: item.standingTarget,
        title: run?.title || t('approval.thisAutomation'),
      }),
      style: 'secondary',
    });
  } else if (item.category !== 'connector' && item.name !== 'run_shell' && item.name !== 'save_skill') {
    buttons.push({
      decision: 'always_tool',
      label: t('approval.alwaysAllow'),
      title: t('approval.alwaysToolTitle', { tool: toolTitle(item.name, locale) }),
      style: 'secondary',
    });
  }
  if (item.name === 'run_shell')
    buttons.push({ decision: 'always_command', label: t('approval.alwaysCommand'), style: 'secondary' });
  buttons.push({ decision: 'deny', label: labels.deny || t('approval.deny'), style: 'quiet' });
  return buttons;
}

/** The text of an answered card's decision. */
export function decisionText(item: ApprovalItem, decision: string, locale: string): string {
  const labels = approvalLabels(item.name, locale);
  const t = (key: Parameters<typeof conversationCatalog.translate>[1]) => conversationCatalog.translate(locale, key);
  const table: Record<string, string> = {
    once: labels.allow,
    deny: labels.deny,
    always_task: t('approval.allowEveryTime'),
    always_command: t('approval.alwaysCommand'),
  };
  return table[decision] ?? t('approval.alwaysAllow');
}
