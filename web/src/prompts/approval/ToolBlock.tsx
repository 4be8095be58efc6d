import type { ReactNode } from 'react';
import { conversationCatalog } from '../../i18n/feature/conversationCatalog';
import { describeToolArgs } from '../../shared/tools/helpers';
import { PreviewBlock } from '../../shared/tools/PreviewBlock';
import { QuotedMessage } from '../../shared/tools/QuotedMessage';
import { SkillSummary } from '../../shared/tools/SkillSummary';
import type { ApprovalItem } from '../promptItems';
import { EDIT_TOOLS } from './decisions';
import { GrantList } from './GrantList';
import { grantsOf } from './grants';

type T = ReturnType<typeof conversationCatalog.useFeatureI18n>;

const lastSegment = (path: unknown) => (typeof path === 'string' && path ? path.split('/').pop() || '' : '');

const BLOCKS: Record<string, (args: Record<string, any>, t: T) => ReactNode> = {
  run_shell: (a) => (typeof a.command === 'string' ? <PreviewBlock text={a.command} /> : null),
  send_file: (a, t) => (
    <>
      <div className="file-chip">
        {lastSegment(a.path) || t('approval.file')}
        {a.as_screenshot === true && ` · ${t('approval.asPng')}`}
      </div>
      {typeof a.comment === 'string' && a.comment && (
        <QuotedMessage text={a.comment} label={t('approval.withMessage')} />
      )}
    </>
  ),
  send_message: (a) => (typeof a.text === 'string' ? <QuotedMessage text={a.text} /> : null),
  save_skill: (a) => <SkillSummary args={a} />,
  create_scheduled_task: (a) => <GrantList grants={grantsOf(a)} />,
};

/** What the card shows of the tool's arguments, by tool. */
export function ToolBlock({ item }: { item: ApprovalItem }) {
  const t = conversationCatalog.useFeatureI18n();
  const args = item.args ?? {};
  if (EDIT_TOOLS.includes(item.name))
    return typeof args.content === 'string' ? <PreviewBlock text={args.content} /> : null;
  if (Object.prototype.hasOwnProperty.call(BLOCKS, item.name)) return <>{BLOCKS[item.name](args, t)}</>;
  if (grantsOf(args).length > 0) return <GrantList grants={grantsOf(args)} />;
  const summary = describeToolArgs(args);
  return summary ? <pre className="tool-args">{summary}</pre> : null;
}
