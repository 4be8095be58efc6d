// The quoted texts of the prompt, question and inbox cards, as drawn: every expected text must be
// on the card in English (as text, placeholder or tooltip), and every locale draws the same card
// with its own words and no bare catalog key.
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { InboxCard } from '../../src/cards/InboxCard';
import { QuestionCard } from '../../src/cards/QuestionCard';
import { setLocale } from '../../src/i18n/localeStore';
import { LOCALES } from '../../src/i18n/locales';
import { ApprovalCard } from '../../src/prompts/approval/ApprovalCard';
import { FolderRequestCard } from '../../src/prompts/FolderRequestCard';
import { PlanCard } from '../../src/prompts/PlanCard';
import { TrustDialog } from '../../src/prompts/TrustDialog';

afterEach(() => {
  cleanup();
  act(() => void setLocale('en'));
});

interface Case {
  name: string;
  card: () => ReactElement;
  /** Clicks (by selector, the first match) that bring the card to the state checked. */
  steps?: string[];
  texts: string[];
}

const approval = (name: string, args: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) => ({
  kind: 'approval' as const,
  name,
  args,
  reason: 'requires approval',
  category: 'tool',
  ...extra,
});
const question = (fields: Record<string, unknown>) => ({ id: 'q', kind: 'question', title: 'Which one?', ...fields });
const inbox = (fields: Record<string, unknown> & { kind: string }) => ({ id: 'i', title: 'Title', ...fields });
const none = vi.fn();

const CASES: Case[] = [
  {
    name: 'a shell command',
    card: () => <ApprovalCard item={approval('run_shell', { command: 'ls' })} onApprove={none} />,
    texts: ['Allow once', 'Always allow this command', 'Deny', 'Tool: run_shell'],
  },
  {
    name: 'a new skill',
    card: () => <ApprovalCard item={approval('save_skill', { name: 'digest' })} onApprove={none} />,
    texts: ['Add to my skills', 'Not now'],
  },
  {
    name: 'an edit',
    card: () => <ApprovalCard item={approval('write_file', { path: 'a.md', content: 'x' })} onApprove={none} />,
    texts: ['preview', 'Allow', 'Always allow', 'Deny'],
  },
  {
    name: 'an automation’s standing grant',
    card: () => (
      <ApprovalCard
        item={approval('write_file', { path: 'a.md' }, { standingTarget: '/out' })}
        onApprove={none}
        runContext={{ id: 'a1', title: 'Morning brief' }}
      />
    ),
    texts: [
      'Allow every time',
      'Always allow write_file → /out for “Morning brief” — revoke any time on its Automations page',
    ],
  },
  {
    name: 'a standing grant of an untitled automation',
    card: () => (
      <ApprovalCard
        item={approval('write_file', { path: 'a.md' }, { standingTarget: '/out' })}
        onApprove={none}
        runContext={{ id: 'a1' }}
      />
    ),
    texts: ['Always allow write_file → /out for “this automation” — revoke any time on its Automations page'],
  },
  {
    name: 'a file sent as a screenshot',
    card: () => (
      <ApprovalCard
        item={approval('send_file', { path: '/tmp/chart.png', as_screenshot: true, comment: 'Here it is' })}
        onApprove={none}
      />
    ),
    texts: ['chart.png', 'as a PNG screenshot', 'With the message'],
  },
  {
    name: 'a scheduled task’s grants',
    card: () => (
      <ApprovalCard
        item={approval('create_scheduled_task', {
          permissions: [
            { tool: 'write_file', target: '/out', access: 'write' },
            { tool: 'read_file', target: '/in' },
          ],
        })}
        onApprove={none}
      />
    ),
    texts: ['always allowed once you approve', 'read-only'],
  },
  {
    name: 'a folder request',
    card: () => (
      <FolderRequestCard item={{ kind: 'dirreq', reason: 'to read', path: '/docs', writable: true }} onRespond={none} />
    ),
    texts: [
      'Tenvora is requesting access to a folder',
      'Choose or paste a folder path…',
      'Choose location',
      'Allow writing (read-write)',
      'Decline',
      'Grant access',
    ],
  },
  {
    name: 'a plan',
    card: () => <PlanCard item={{ kind: 'planreq', plan: '1. Read' }} onRespond={none} />,
    texts: ['Tenvora proposed a plan', 'Request changes', 'Approve — ask per step', 'Approve & run'],
  },
  {
    name: 'a plan sent back',
    card: () => <PlanCard item={{ kind: 'planreq', plan: '1. Read' }} onRespond={none} />,
    steps: ['.decision-quiet'],
    texts: ['What should change about the plan?', 'Back', 'Send feedback'],
  },
  {
    name: 'workspace trust',
    card: () => (
      <TrustDialog request={{ required: true, requested_commands: ['npm test'], workspace: '/w' }} onClose={none} />
    ),
    texts: [
      'Trust this workspace’s commands?',
      'This project asks Tenvora to run the commands below without individual approval. Trust applies to future configuration changes at this exact folder until you revoke it in Settings.',
      'Keep asking',
      'Trust workspace',
    ],
  },
  {
    name: 'a question with options',
    card: () => (
      <QuestionCard item={question({ options: ['A', { label: 'B', recommended: true }] })} onResolve={none} />
    ),
    texts: ['Question', 'Recommended', 'Or type your own answer…', 'Send'],
  },
  {
    name: 'a question without options',
    card: () => <QuestionCard item={question({ options: [], allow_text: false })} onResolve={none} />,
    texts: ['Your answer…', 'Send'],
  },
  {
    name: 'a multiple choice',
    card: () => <QuestionCard item={question({ options: ['A', 'B'], multi: true })} onResolve={none} />,
    steps: ['.question-option:nth-of-type(1)', '.question-option:nth-of-type(2)'],
    texts: ['Send (2)', '✓'],
  },
  {
    name: 'the second step of a question set',
    card: () => (
      <QuestionCard
        item={question({ questions: [{ question: 'One?', options: ['A'] }, { question: 'Two?' }] })}
        onResolve={none}
      />
    ),
    steps: ['.question-option'],
    texts: ['Previous question', 'Question 2', 'of'],
  },
  {
    name: 'an approval without a tool',
    card: () => <InboxCard item={inbox({ kind: 'approval' })} onResolve={none} />,
    texts: ['Approval', 'Approve', 'Deny'],
  },
  {
    name: 'an inbox approval with a standing grant',
    card: () => (
      <InboxCard
        item={inbox({
          kind: 'approval',
          data: { tool: 'write_file', arguments: {}, task_id: 't', standing_target: '/out', task_title: '' },
        })}
        onResolve={none}
      />
    ),
    texts: [
      'Allow every time',
      'Always allow write_file → /out for “this automation” — revoke any time on its Automations page',
    ],
  },
  {
    name: 'a folder request with a path',
    card: () => <InboxCard item={inbox({ kind: 'directory', data: { path: '/docs' } })} onResolve={none} />,
    texts: ['Folder access', 'Grant', '/docs', 'Deny'],
  },
  {
    name: 'a folder request without a path',
    card: () => <InboxCard item={inbox({ kind: 'directory', data: {} })} onResolve={none} />,
    texts: ['Grant (No folder was suggested)', 'No folder was suggested'],
  },
  {
    name: 'an inbox plan',
    card: () => <InboxCard item={inbox({ kind: 'plan' })} onResolve={none} />,
    texts: ['Plan', 'Approve', 'Reject'],
  },
  {
    name: 'a notification',
    card: () => <InboxCard item={inbox({ kind: 'notification' })} onResolve={none} />,
    texts: ['Notification', 'Dismiss'],
  },
];

/** Everything a card says: its text runs, button labels, placeholders and tooltips. */
function said(container: HTMLElement): string[] {
  const out: string[] = [];
  const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode())
    if (node.textContent?.trim()) out.push(node.textContent.trim());
  container
    .querySelectorAll('button, label, strong, span, p, div, h2')
    .forEach((e) => e.textContent?.trim() && out.push(e.textContent.trim()));
  container.querySelectorAll('[placeholder], [title], [aria-label]').forEach((e) => {
    for (const name of ['placeholder', 'title', 'aria-label'])
      if (e.getAttribute(name)) out.push(e.getAttribute(name)!);
  });
  return out;
}

const CATALOG_KEYS = new Set(
  Object.values(
    import.meta.glob<Record<string, string>>(['../../src/i18n/main/en.json', '../../src/i18n/feature/*/en.json'], {
      eager: true,
      import: 'default',
    }),
  ).flatMap(Object.keys),
);

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** A text is on the card when a text run, label, placeholder or tooltip holds it as whole words. */
const says = (shown: string[], text: string) => {
  const words = new RegExp(`(^|[^\\p{L}])${escape(text)}([^\\p{L}]|$)`, 'u');
  return shown.some((s) => s === text || words.test(s));
};

/** Words a language writes as English does. */
const SAME_WORD: Record<string, string[]> = { fr: ['Question', 'Question 2', 'Plan', 'Notification'], es: ['Plan'] };

function draw(c: Case) {
  const view = render(c.card());
  for (const step of c.steps ?? []) fireEvent.click(view.container.querySelector(step)!);
  return view;
}

describe('card texts', () => {
  it.each(CASES.map((c) => [c.name, c] as const))('%s says what it must', (_name, c) => {
    const shown = said(draw(c).container);
    expect(c.texts.filter((text) => !says(shown, text))).toEqual([]);
  });

  it.each(LOCALES.filter((l) => l !== 'en'))('in %s every card is drawn in its own words', (locale) => {
    for (const c of CASES) {
      act(() => void setLocale('en'));
      const english = said(draw(c).container);
      const englishButtons = document.querySelectorAll('button').length;
      cleanup();
      act(() => void setLocale(locale));
      const view = draw(c);
      const shown = said(view.container);
      expect(
        shown.filter((s) => CATALOG_KEYS.has(s)),
        `${locale} ${c.name}: bare keys`,
      ).toEqual([]);
      expect(document.querySelectorAll('button').length, `${locale} ${c.name}: buttons`).toBe(englishButtons);
      // A quoted English text that is still English in this locale was not translated (names and symbols aside).
      const untranslated = c.texts.filter(
        (text) =>
          /[a-z]{3}/.test(text) &&
          !/write_file|run_shell|chart\.png|\/docs/.test(text) &&
          !SAME_WORD[locale]?.includes(text) &&
          says(shown, text) &&
          says(english, text),
      );
      expect(untranslated, `${locale} ${c.name}`).toEqual([]);
      cleanup();
    }
  });
});
