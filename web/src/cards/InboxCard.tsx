import type { ReactNode } from 'react';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { PreviewBlock } from '../shared/tools/PreviewBlock';
import { SkillSummary } from '../shared/tools/SkillSummary';
import { approvalLabels, approvalScope } from '../shared/tools/approvalTexts';
import { describeToolAsk } from '../shared/tools/describeTool';
import { DescriptionText } from '../shared/tools/DescriptionText';
import { QuestionCard } from './QuestionCard';
import { RESOLUTION } from './resolutions';
import type { CardProps } from './types';
import { useResolve } from './useResolve';
import './cards.css';

const KIND_LABEL = {
  approval: 'inbox.kind.approval',
  directory: 'inbox.kind.directory',
  plan: 'inbox.kind.plan',
  notification: 'inbox.kind.notification',
} as const;

export function InboxCard({ item, onResolve, chip, compact }: CardProps) {
  const { t, locale } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const { failed, resolve } = useResolve(onResolve);
  if (item.kind === 'question') return <QuestionCard item={item} onResolve={onResolve} chip={chip} compact={compact} />;

  const data = item.data ?? {};
  const tool = typeof data.tool === 'string' && data.tool ? data.tool : '';
  const args = data.arguments && typeof data.arguments === 'object' ? data.arguments : {};
  const send = (resolution: string) => void resolve(item.id, resolution);

  const head: ReactNode =
    item.kind === 'approval' && tool ? (
      <div className="card-head">
        <span className="card-request">
          <DescriptionText line={describeToolAsk(tool, args, locale)} />
        </span>
        <ScopeText tool={tool} args={args} locale={locale} />
      </div>
    ) : (
      <div className="card-head stacked">
        <div className="small-caps">
          {Object.hasOwn(KIND_LABEL, item.kind) ? tb(KIND_LABEL[item.kind as keyof typeof KIND_LABEL]) : item.kind}
        </div>
        {item.title && <div className="card-title">{item.title}</div>}
      </div>
    );

  const body: ReactNode = (() => {
    if (item.kind === 'approval' && tool) {
      if (tool === 'save_skill') return <SkillSummary args={args} />;
      if (typeof args.content === 'string') return <PreviewBlock text={args.content} />;
      if (typeof args.command === 'string') return <PreviewBlock text={args.command} />;
    }
    return item.body ? <div className="card-body">{item.body}</div> : null;
  })();

  return (
    <div className={compact ? 'inbox-card compact' : 'inbox-card'} data-testid="inbox-card" data-kind={item.kind}>
      {head}
      {body}
      {chip}
      <div className="card-actions">
        <CardActions item={item} tool={tool} send={send} />
      </div>
      {failed && (
        <div className="card-error" role="alert">
          {tb('question.notSent')}
        </div>
      )}
    </div>
  );

  function CardActions({ item, tool, send }: { item: CardProps['item']; tool: string; send: (r: string) => void }) {
    const d = item.data ?? {};
    switch (item.kind) {
      case 'approval': {
        const labels = tool ? approvalLabels(tool, locale) : { allow: t('inbox.approve'), deny: t('inbox.deny') };
        const everyTime = Boolean(d.task_id) && Boolean(d.standing_target);
        const title = tb('approval.alwaysTaskTitle', {
          tool,
          target: d.standing_target,
          title: d.task_title || tb('approval.thisAutomation'),
        });
        return (
          <>
            <button type="button" className="primary" onClick={() => send(RESOLUTION.allow)}>
              {labels.allow}
            </button>
            {everyTime && (
              <button type="button" title={title} onClick={() => send(RESOLUTION.allowEveryTime)}>
                {tb('approval.allowEveryTime')}
              </button>
            )}
            <button type="button" onClick={() => send(RESOLUTION.deny)}>
              {labels.deny}
            </button>
          </>
        );
      }
      case 'directory': {
        const path = typeof d.path === 'string' ? d.path : '';
        return (
          <>
            <button
              type="button"
              className="primary"
              disabled={!path}
              title={path || t('inbox.noFolder')}
              onClick={() => send(RESOLUTION.grant(path, Boolean(d.writable)))}
            >
              {path ? t('inbox.grant') : `${t('inbox.grant')} (${t('inbox.noFolder')})`}
            </button>
            <button type="button" onClick={() => send(RESOLUTION.denyFolder())}>
              {t('inbox.deny')}
            </button>
          </>
        );
      }
      case 'plan':
        return (
          <>
            <button type="button" className="primary" onClick={() => send(RESOLUTION.approvePlan())}>
              {t('inbox.approve')}
            </button>
            <button type="button" onClick={() => send(RESOLUTION.rejectPlan())}>
              {t('inbox.reject')}
            </button>
          </>
        );
      default:
        return (
          <button type="button" onClick={() => send(RESOLUTION.seen)}>
            {t('inbox.dismiss')}
          </button>
        );
    }
  }
}

function ScopeText({ tool, args, locale }: { tool: string; args: Record<string, any>; locale: string }) {
  const scope = approvalScope(tool, args, undefined, locale);
  return <span className={scope.outbound ? 'card-scope outbound' : 'card-scope'}>{scope.text}</span>;
}
