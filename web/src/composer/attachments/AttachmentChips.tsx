import { useI18n } from '../../i18n/useI18n';
import { Icon } from '../../shared/icons/Icon';
import type { Attachment } from '../../shared/attachment';

export function AttachmentChips({
  attachments,
  onRemove,
}: {
  attachments: Attachment[];
  onRemove: (index: number) => void;
}) {
  const { t } = useI18n();
  if (attachments.length === 0) return null;
  return (
    <ul className="attachment-chips" data-testid="attachment-chips">
      {attachments.map((a, i) => (
        <li key={`${a.kind}:${a.name}:${i}`} className="attachment-chip" data-kind={a.kind}>
          {a.kind === 'image' ? <img src={a.data_url} alt={a.name} /> : <Icon name="file" size={14} />}
          {a.kind !== 'image' && <span className="attachment-name">{a.name}</span>}
          <button
            type="button"
            className="chip-remove"
            title={t('composer.remove')}
            aria-label={t('composer.remove')}
            onClick={() => onRemove(i)}
          >
            <Icon name="x" size={12} />
          </button>
        </li>
      ))}
    </ul>
  );
}
