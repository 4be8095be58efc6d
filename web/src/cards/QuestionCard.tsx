import { useState, type ReactNode } from 'react';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { QuestionOptions } from './QuestionOptions';
import { answerKeys, answerSetJson, questionSpecs } from './questionSpecs';
import type { InboxItem, OnResolve } from './types';
import { useResolve } from './useResolve';
import './cards.css';

interface Props {
  item: InboxItem;
  onResolve: OnResolve;
  chip?: ReactNode;
  compact?: boolean;
}

export function QuestionCard({ item, onResolve, chip, compact }: Props) {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const specs = questionSpecs(item);
  const [step, setStep] = useState(0);
  const [answers, setAnswers] = useState<string[]>([]);
  const { failed, resolve } = useResolve(onResolve);
  const spec = specs[step];
  const set = specs.length > 1;
  const stepName = (i: number) => specs[i].header || `${t('inbox.question')} ${i + 1}`;

  const answer = (text: string) => {
    if (!set) return void resolve(item.id, text);
    const next = answers.slice();
    next[step] = text;
    setAnswers(next);
    if (step + 1 < specs.length) setStep(step + 1);
    else void resolve(item.id, answerSetJson(specs, next));
  };

  return (
    <div
      className={compact ? 'inbox-card question-card compact' : 'inbox-card question-card'}
      data-testid="question-card"
    >
      <div className="question-head small-caps">
        {set ? (
          <>
            {step > 0 && (
              <button
                type="button"
                className="link-button"
                title={t('inbox.previousQuestion')}
                onClick={() => setStep(step - 1)}
              >
                ‹
              </button>
            )}
            <span>{stepName(step)}</span>
            <span>
              {' · '}
              {step + 1} {t('inbox.of')} {specs.length}
            </span>
            {step + 1 < specs.length && <span>{` · ${stepName(step + 1)} ›`}</span>}
          </>
        ) : (
          <span>{spec.header || t('inbox.question')}</span>
        )}
      </div>
      <div className="question-text-large">{spec.question}</div>
      {item.body && <div className="card-body">{item.body}</div>}
      {chip}
      <QuestionOptions key={`${step}:${answerKeys(specs)[step]}`} spec={spec} onAnswer={answer} />
      {failed && (
        <div className="card-error" role="alert">
          {tb('question.notSent')}
        </div>
      )}
    </div>
  );
}
