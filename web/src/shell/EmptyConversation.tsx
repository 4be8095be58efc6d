import { Icon } from '../shared/icons/Icon';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';

const SUGGESTIONS = [
  ['suggestion.runTests', 'gear'],
  ['suggestion.overview', 'sparkle'],
  ['suggestion.fixBuild', 'refresh'],
] as const;

/** The greeting of an empty conversation for agents without their own start panel. */
export function EmptyConversation({
  agent,
  needsWorkspace,
  workspace,
  onSend,
}: {
  agent: string;
  needsWorkspace: boolean;
  workspace: string | null;
  onSend: (text: string) => void;
}) {
  const t = conversationCatalog.useFeatureI18n();
  return (
    <div className="conversation-empty" data-testid="empty-conversation">
      <h2>{t(agent === 'chat' ? 'hero.chat' : 'hero.code')}</h2>
      {needsWorkspace && (
        <>
          <p className="muted">{t('hero.tryTask')}</p>
          <div className="suggestions">
            {SUGGESTIONS.map(([key, icon]) => (
              <button key={key} type="button" onClick={() => workspace && onSend(t(key))}>
                <Icon name={icon} size={14} /> {t(key)}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
