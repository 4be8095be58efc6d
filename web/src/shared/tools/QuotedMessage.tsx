import { PreviewBlock } from './PreviewBlock';

export function QuotedMessage({ text, label }: { text: string; label?: string }) {
  if (Array.from(text).length <= 220 && !text.includes('\n')) {
    return (
      <div className="quoted-message">
        {label ? `${label}: ` : ''}“{text}”
      </div>
    );
  }
  return <PreviewBlock text={text} prose />;
}
