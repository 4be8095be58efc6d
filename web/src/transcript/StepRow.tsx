import { useState } from 'react';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { useLocale } from '../i18n/useI18n';
import { describeToolDone } from '../shared/tools/describeTool';
import { describeToolArgs } from '../shared/tools/helpers';
import { RUNNING, type ItemOf } from './types';
import { DescriptionText } from '../shared/tools/DescriptionText';

export const RAW_PREVIEW_LIMIT = 1500;

const bulletTone = (status: string) => (status === RUNNING ? 'running' : status === 'ok' ? 'ok' : 'fail');

export function rawText(tool: ItemOf<'tool'>): string {
  const head = `${tool.name}  ${describeToolArgs(tool.args)}`;
  if (tool.preview === undefined) return head;
  const preview =
    tool.preview.length > RAW_PREVIEW_LIMIT ? `${tool.preview.slice(0, RAW_PREVIEW_LIMIT)}\n…` : tool.preview;
  return `${head}\n→ ${preview}`;
}

function skillUnavailable(tool: ItemOf<'tool'>) {
  return tool.name === 'load_skill' && /"[^"]*error[^"]*"/i.test(tool.preview ?? '');
}

export function StepRow({ tool, approval }: { tool: ItemOf<'tool'>; approval?: ItemOf<'approval'> }) {
  const t = workspaceCatalog.useFeatureI18n();
  const locale = useLocale();
  const [raw, setRaw] = useState(false);
  const tone = bulletTone(tool.status);
  const skill = String(tool.args.name ?? tool.args.skill ?? '');
  return (
    <div className="step-row" data-status={tone} data-tool={tool.name}>
      <span className={`bullet ${tone}`}>{tone === 'running' ? <span className="spinner" /> : '●'}</span>
      <span className="step-text">
        {skillUnavailable(tool) ? (
          <span>
            {t('transcript.triedSkill')}
            {skill}
            {t('transcript.skillUnavailable')}
          </span>
        ) : (
          <DescriptionText line={describeToolDone(tool.name, tool.args, locale)} />
        )}
      </span>
      {approval && <DecisionBadge decision={approval.resolved ?? ''} />}
      {tool.standingRule && (
        <span className="badge" title={t('transcript.autoAllowedTitle', { rule: tool.standingRule })}>
          {t('transcript.autoAllowed')}
        </span>
      )}
      {tool.hidden ? (
        <span className="badge" title={t('transcript.hiddenTitle')}>
          {t('transcript.hidden', { count: tool.hidden })}
        </span>
      ) : null}
      {tone === 'fail' && <span className="step-failure">{tool.status}</span>}
      {tone !== 'running' && (
        <button type="button" className="raw-toggle" onClick={() => setRaw((r) => !r)}>
          {t('transcript.raw')}
        </button>
      )}
      {raw && <pre className="raw-box">{rawText(tool)}</pre>}
    </div>
  );
}

export function DecisionBadge({ decision }: { decision: string }) {
  const t = workspaceCatalog.useFeatureI18n();
  if (decision === 'deny') return <span className="decision denied">✕ {t('transcript.declined')}</span>;
  return (
    <span
      className="decision approved"
      title={t('transcript.approvedDetail', { decision: decision.replace(/_/g, ' ') })}
    >
      ✓ {t('transcript.approved')}
    </span>
  );
}
