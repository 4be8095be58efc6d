import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { DeliveryMark } from './DeliveryMark';
import type { ItemOf } from './types';

/** A question set is answered with the JSON text of its answers by header; shown as "header: answer". */
export function readableAnswer(answer: string): string {
  if (!answer.startsWith('{')) return answer;
  try {
    const parsed: unknown = JSON.parse(answer);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return answer;
    return Object.entries(parsed as Record<string, unknown>)
      .map(([key, value]) => `${key}: ${typeof value === 'string' ? value : JSON.stringify(value)}`)
      .join(' · ');
  } catch {
    return answer;
  }
}

/** What is left of an answered question: the question and the answer given. */
export function QuestionRecord({ item }: { item: ItemOf<'question'> }) {
  const tb = conversationCatalog.useFeatureI18n();
  return (
    <div className="notice-line info question-record" data-kind="question">
      <span className="question-record-text">
        {item.question && <span className="muted">{item.question} </span>}
        <span className="question-record-answer">
          {tb('transcript.answered', { answer: readableAnswer(item.resolved ?? '') })}
        </span>
      </span>
      <DeliveryMark delivery={item.delivery} />
    </div>
  );
}
