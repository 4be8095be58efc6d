import { describe, expect, it, vi } from 'vitest';
import { choosePrompt } from '../../src/prompts/choosePrompt';
import { promptAnswers } from '../../src/prompts/promptAnswers';
import { decisionButtons, decisionText } from '../../src/prompts/approval/decisions';
import { grantsOf } from '../../src/prompts/approval/grants';
import type { AnyItem, ApprovalItem } from '../../src/prompts/promptItems';

const plan = (resolved?: string): AnyItem => ({ kind: 'planreq', plan: 'p', resolved });
const dir = (path: string, resolved?: string): AnyItem => ({
  kind: 'dirreq',
  path,
  reason: '',
  writable: false,
  resolved,
});
const approval = (name: string, resolved?: string): AnyItem => ({ kind: 'approval', name, args: {}, resolved });
const question: AnyItem = {
  kind: 'question',
  question: 'q?',
  options: [],
  allow_text: true,
  multi: false,
  header: '',
  questions: [],
};
const inbox = [{ id: 'inbox_1' }, { id: 'inbox_2' }];

describe('choosePrompt', () => {
  const all = [question, approval('run_shell'), dir('/a'), plan()];
  it.each([
    ['the plan comes first', all, false, 'planreq'],
    ['then the folder request', [question, approval('x'), dir('/a'), plan('approved')], false, 'dirreq'],
    ['then the approval', [question, approval('x'), dir('/a', 'granted'), plan('approved')], false, 'approval'],
    ['then the question', [question, approval('x', 'once')], false, 'question'],
    ['then the first inbox item', [approval('x', 'deny')], false, 'inbox'],
    ['only the inbox while unattended', all, true, 'inbox'],
  ])('%s', (_name, items, unattended, kind) => {
    expect(choosePrompt(items, unattended, inbox).kind).toBe(kind);
  });

  it('shows the newest open prompt of a kind, the older one after it is answered', () => {
    const first = choosePrompt([dir('/old'), dir('/new')], false, []);
    expect(first.kind === 'dirreq' && first.item.path).toBe('/new');
    const second = choosePrompt([dir('/old'), dir('/new', 'denied')], false, []);
    expect(second.kind === 'dirreq' && second.item.path).toBe('/old');
  });

  it('is empty with nothing open and no inbox item', () => {
    expect(choosePrompt([], true, [])).toEqual({ kind: 'none' });
    expect(choosePrompt([], false, inbox)).toEqual({ kind: 'inbox', item: inbox[0] });
  });
});

describe('decision buttons', () => {
  const item = (name: string, extra: Partial<ApprovalItem> = {}): ApprovalItem => ({
    kind: 'approval',
    name,
    args: {},
    ...extra,
  });
  const run = { id: 'auto_1', title: 'Morning brief' };
  it.each([
    ['run_shell', item('run_shell'), null, ['Allow once', 'Always allow this command', 'Deny']],
    ['save_skill', item('save_skill'), null, ['Add to my skills', 'Not now']],
    ['a connector tool', item('gmail_send', { category: 'connector' }), null, ['Allow once', 'Deny']],
    ['write_file', item('write_file'), null, ['Allow once', 'Always allow', 'Deny']],
    [
      'in a run with a standing target',
      item('write_file', { standingTarget: '~/out' }),
      run,
      ['Allow once', 'Allow every time', 'Deny'],
    ],
    ['in a run without a standing target', item('read_web'), run, ['Allow once', 'Always allow', 'Deny']],
  ])('%s', (_name, approvalItem, runContext, labels) => {
    expect(decisionButtons(approvalItem, runContext, 'en').map((b) => b.label)).toEqual(labels);
  });

  it('explains the standing and session grants in tooltips', () => {
    const [, everyTime] = decisionButtons(
      item('write_file', { standingTarget: '~/out' }),
      { id: 'a', title: '' },
      'en',
    );
    expect(everyTime).toMatchObject({
      decision: 'always_task',
      title: 'Always allow write_file → ~/out for “this automation” — revoke any time on its Automations page',
    });
    const [, always] = decisionButtons(item('write_file'), null, 'en');
    expect(always).toMatchObject({ decision: 'always_tool', title: 'Always allow Write a file for this session' });
  });

  it.each([
    ['once', 'Allow once'],
    ['deny', 'Deny'],
    ['always_task', 'Allow every time'],
    ['always_command', 'Always allow this command'],
    ['always_tool', 'Always allow'],
  ])('an answered %s reads %s', (decision, text) => {
    expect(decisionText(item('run_shell'), decision, 'en')).toBe(text);
  });

  it('reads grants with read access by default and skips incomplete entries', () => {
    expect(
      grantsOf({
        permissions: [
          { tool: 'write_file', target: '~/a', access: 'write' },
          { tool: 'read', target: 'x' },
          { tool: '', target: 'y' },
          'z',
        ],
      }),
    ).toEqual([
      { tool: 'write_file', target: '~/a', access: 'write' },
      { tool: 'read', target: 'x', access: 'read' },
    ]);
  });
});

describe('promptAnswers', () => {
  it('sends each answer, then records it on its item', () => {
    const order: string[] = [];
    const sent = () => (order.push('send'), true);
    const session = {
      approve: vi.fn(sent),
      respondDirectory: vi.fn(sent),
      respondPlan: vi.fn(sent),
      respondQuestion: vi.fn(sent),
    };
    const resolveLatest = vi.fn((kind: string, _value: unknown) => order.push(`resolve ${kind}`));
    const onPlanMode = vi.fn();
    const answers = promptAnswers(session as any, { resolveLatest, onPlanMode });
    expect(answers.onApprove('once')).toBe(true);
    answers.onRespondDirectory(false, '  ', true);
    answers.onRespondPlan(true, 'auto');
    answers.onRespondPlan(false, undefined, '   ');
    answers.onRespondQuestion('blue');
    expect(order).toEqual([
      'send',
      'resolve approval',
      'send',
      'resolve dirreq',
      'send',
      'resolve planreq',
      'send',
      'resolve planreq',
      'send',
      'resolve question',
    ]);
    expect(resolveLatest.mock.calls.map((c) => c[1])).toEqual(['once', 'denied', 'approved', 'rejected', 'blue']);
    expect(session.respondDirectory).toHaveBeenCalledWith(false, undefined, true);
    expect(session.respondPlan.mock.calls).toEqual([
      [true, 'auto', undefined],
      [false, undefined, undefined],
    ]);
    expect(onPlanMode).toHaveBeenCalledWith('auto');
  });
});

describe('promptAnswers with the socket closed', () => {
  it.each([
    ['a closed socket', false],
    ['no session', undefined],
  ])('records nothing and says so with %s', (_name, result) => {
    const session = {
      approve: vi.fn(() => result),
      respondDirectory: vi.fn(() => result),
      respondPlan: vi.fn(() => result),
      respondQuestion: vi.fn(() => result),
    };
    const resolveLatest = vi.fn();
    const dropInboxKind = vi.fn();
    const onPlanMode = vi.fn();
    const answers = promptAnswers(session, { resolveLatest, dropInboxKind, onPlanMode });
    expect([
      answers.onApprove('once'),
      answers.onRespondDirectory(true, '/a', false),
      answers.onRespondPlan(true, 'auto'),
      answers.onRespondQuestion('blue'),
    ]).toEqual([false, false, false, false]);
    expect(resolveLatest).not.toHaveBeenCalled();
    expect(dropInboxKind).not.toHaveBeenCalled();
    expect(onPlanMode).not.toHaveBeenCalled();
  });
});
