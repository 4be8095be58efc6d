import { describe, expect, it } from 'vitest';
import { scheduledCatalog } from '../../src/i18n/feature/scheduledCatalog';
import { AUTOMATION_TEMPLATES, creationGate, templateRecord, type Recipe } from '../../src/scheduled/templates';

const te = (key: any, values?: Record<string, string | number>) => scheduledCatalog.translate('en', key, values);
const tpl = (key: string) => AUTOMATION_TEMPLATES.find((t) => t.key === key)!;
const recipe = (change: Partial<Recipe> = {}): Recipe => ({
  repo: '',
  channel: '',
  deliver: 'app',
  consent: true,
  day: 'mon',
  time: '09:00',
  ...change,
});

describe('quick-start templates', () => {
  it('keeps the GitHub digest blocked until both connectors are connected and a channel is set', () => {
    const github = tpl('github');
    expect(creationGate(github, (n) => n === 'slack', '')).toEqual({ missing: ['github'], needsChannel: false });
    expect(creationGate(github, () => true, '  ')).toEqual({ missing: [], needsChannel: true });
    expect(creationGate(github, () => true, 'C1')).toEqual({ missing: [], needsChannel: false });
    expect(creationGate(tpl('news'), () => false, '')).toEqual({ missing: [], needsChannel: false });
  });

  it('builds the GitHub digest with repository, channel and the standing grant', () => {
    const record = templateRecord(tpl('github'), recipe({ repo: ' acme/app ', channel: 'C024BE91L' }), te);
    expect(record).toEqual({
      title: 'GitHub digest',
      instructions:
        'Summarize activity since the last digest in the GitHub repository acme/app: merged pull requests, notable commits, and anything needing attention. Post the digest to the Slack channel C024BE91L using send_message.',
      cron: '0 9 * * 1',
      permissions: [{ tool: 'send_message', target: 'C024BE91L', access: 'write' }],
    });
  });

  it('grants nothing without consent and names the connected repository when none is typed', () => {
    const record = templateRecord(tpl('github'), recipe({ channel: 'C1', consent: false }), te);
    expect(record.permissions).toEqual([]);
    expect(record.instructions).toContain('in the GitHub repository the connected repository:');
  });

  it.each([
    ['app', 'Save it as the session deliverable.'],
    ['slack', 'Send it to me as a Slack DM.'],
  ] as const)('the morning brief delivered to %s asks for %s', (deliver, ending) => {
    const record = templateRecord(tpl('brief'), recipe({ deliver, day: 'daily', time: '08:00' }), te);
    expect(record.instructions.endsWith(ending)).toBe(true);
    expect(record.cron).toBe('0 8 * * *');
    expect(record.permissions).toEqual([]);
  });

  it('uses the day and time of the recipe', () => {
    expect(templateRecord(tpl('cleanup'), recipe({ day: 'fri', time: '17:30' }), te).cron).toBe('30 17 * * 5');
    expect(templateRecord(tpl('cleanup'), recipe({ day: 'daily', time: '' }), te).cron).toBe('0 9 * * *');
  });

  it('finds every template text in every locale', () => {
    for (const t of AUTOMATION_TEMPLATES) {
      for (const part of ['title', 'blurb']) expect(scheduledCatalog.keys).toContain(`${t.prefix}.${part}`);
      for (const c of t.connections) expect(scheduledCatalog.keys).toContain(c.whyKey);
    }
  });
});
