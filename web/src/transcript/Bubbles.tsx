import { useState } from 'react';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { MarkdownView } from '../shared/markdown/MarkdownView';
import { DeliveryMark } from './DeliveryMark';
import { MessageFooter } from './MessageFooter';
import { ThinkingToggle } from './ThinkingToggle';
import type { ItemOf } from './types';
import { Icon } from '../shared/icons/Icon';

export const USER_TEXT_LIMIT = 1200;

export function UserBubble({ item, onResend }: { item: ItemOf<'user'>; onResend?: () => void }) {
  const t = workspaceCatalog.useFeatureI18n();
  const [more, setMore] = useState(false);
  const long = item.text.length > USER_TEXT_LIMIT;
  const shown = long && !more ? `${item.text.slice(0, USER_TEXT_LIMIT).trimEnd()}…` : item.text;
  return (
    <div
      className={item.delivery ? `bubble user ${item.delivery}` : 'bubble user'}
      data-kind="user"
      data-delivery={item.delivery}
    >
      {(item.attachments ?? []).map((a, i) =>
        a.kind === 'image' && a.data_url ? (
          <img key={i} className="attachment-image" src={a.data_url} alt={a.name} />
        ) : (
          <div key={i} className="attachment-file">
            <Icon name="file" size={14} /> {a.name}
          </div>
        ),
      )}
      {shown && <div className="user-text">{shown}</div>}
      {long && (
        <button type="button" className="link-button" onClick={() => setMore((m) => !m)}>
          {more ? t('transcript.less') : t('transcript.more')}
        </button>
      )}
      <MessageFooter text={item.text} ts={item.ts} />
      <DeliveryMark delivery={item.delivery} onResend={onResend} />
    </div>
  );
}

export function AssistantBubble({ item }: { item: ItemOf<'assistant'> }) {
  const t = workspaceCatalog.useFeatureI18n();
  if (!item.text && item.reasoning) return <ThinkingToggle text={item.reasoning} live={false} />;
  return (
    <div className="bubble assistant" data-kind="assistant">
      <div className="bubble-label">{t('transcript.assistant')}</div>
      {item.reasoning && <ThinkingToggle text={item.reasoning} live={false} />}
      <MarkdownView text={item.text} />
      <MessageFooter text={item.text} ts={item.ts} />
    </div>
  );
}
