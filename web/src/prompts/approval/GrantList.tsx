import { conversationCatalog } from '../../i18n/feature/conversationCatalog';
import { useLocale } from '../../i18n/useI18n';
import { toolTitle } from '../../shared/tools/approvalTexts';
import type { Grant } from './grants';

export function GrantList({ grants }: { grants: Grant[] }) {
  const t = conversationCatalog.useFeatureI18n();
  const locale = useLocale();
  return (
    <ul className="grant-list">
      {grants.map((g, i) => (
        <li key={i}>
          <span aria-hidden>{g.access === 'write' ? '✓' : '·'}</span> {toolTitle(g.tool, locale)}{' '}
          <code>{g.target}</code>
          {' — '}
          {g.access === 'write' ? t('approval.writeGrant') : t('approval.readOnly')}
        </li>
      ))}
    </ul>
  );
}
