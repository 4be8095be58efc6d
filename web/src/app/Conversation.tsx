import { MarkdownView } from '../shared/markdown/MarkdownView';
import { describeToolDone } from '../shared/tools/describeTool';
import { useI18n } from '../i18n/useI18n';
import type { HistoryEntry } from './historyView';

export function Conversation({ entries, live }: { entries: HistoryEntry[]; live: string }) {
  const { locale, t } = useI18n();
  return (
    <div className="conversation" data-testid="conversation">
      {entries.length === 0 && !live && (
        <div className="conversation-empty">
          <h2>{t('session.greeting')}</h2>
          <p className="muted">{t('session.intro')}</p>
        </div>
      )}
      {entries.map((entry, i) => {
        if (entry.kind === 'user') return <div key={i} className="bubble user">{entry.text}</div>;
        if (entry.kind === 'assistant') {
          return (
            <div key={i} className="bubble assistant">
              <MarkdownView text={entry.text} />
            </div>
          );
        }
        const line = describeToolDone(entry.name, entry.args, locale);
        return (
          <div key={i} className="tool-line">
            <span className="muted">{line.pre}</span>
            {line.obj && <strong>{line.obj}</strong>}
            {line.post && <span className="muted">{line.post}</span>}
          </div>
        );
      })}
      {live && (
        <div className="bubble assistant live">
          <MarkdownView text={live} />
        </div>
      )}
    </div>
  );
}
