import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';
import { baseName, describeToolArgs, splitTarget, todoStatusText, truncate } from './helpers';

export interface DescriptionLine {
  pre?: string;
  obj?: string;
  post?: string;
}

type Args = Record<string, any>;
type Describer = (args: Args, h: Helpers) => DescriptionLine;

interface Helpers {
  t: (key: Parameters<typeof workspaceCatalog.translate>[1], values?: Record<string, unknown>) => string;
  locale: string;
  name: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : value == null ? '' : String(value));
const quoted = (value: string) => `“${value}”`;
const nonBlank = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : '');
const fileOr = (args: Args, h: Helpers) => (text(args.path) ? baseName(text(args.path)) : h.t('human.file'));
const filesOr = (args: Args, h: Helpers) => (text(args.path) ? baseName(text(args.path)) : h.t('human.files'));
const EDIT_TOOLS = ['replace_in_file', 'apply_patch', 'apply_unified_diff'];

function todoList(args: Args): any[] {
  if (Array.isArray(args.todos)) return args.todos;
  if (Array.isArray(args.items)) return args.items;
  return [];
}

function hostOf(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

const DONE: Record<string, Describer> = {
  run_shell: (a, h) => {
    const description = nonBlank(a.description);
    return {
      pre: h.t(a.run_in_background === true ? 'human.shellBg' : 'human.ran'),
      obj: truncate(text(a.command), 60),
      post: description ? ` — ${description}` : undefined,
    };
  },
  shell_task_output: (_a, h) => ({ pre: h.t('human.checkBg') }),
  shell_task_kill: (_a, h) => ({ pre: h.t('human.stopBg') }),
  read_file: (a, h) => ({ pre: h.t('human.read'), obj: fileOr(a, h) }),
  write_file: (a, h) => ({ pre: h.t('human.wrote'), obj: fileOr(a, h) }),
  grep: (a, h) => ({ pre: h.t('human.searchCode'), obj: quoted(truncate(text(a.pattern), 40)) }),
  git_log: (_a, h) => ({ pre: h.t('human.gitHistory') }),
  todo_write: (a, h) => {
    const todos = todoList(a);
    if (todos.length !== 1) return { pre: h.t('human.planItems', { count: todos.length }) };
    const entry = todos[0];
    const content = typeof entry === 'string' ? entry : text(entry?.content);
    const status = todoStatusText(h.locale, typeof entry === 'object' && entry ? entry.status : undefined);
    return { pre: h.t('human.plan'), obj: quoted(truncate(content, 70)), post: status ? ` → ${status}` : undefined };
  },
  send_message: (a, h) => {
    const { platform, tail } = splitTarget(text(a.target));
    return tail ? { pre: h.t('human.sentTo', { platform }), obj: tail } : { pre: h.t('human.sent') };
  },
  web_search: (a, h) => ({ pre: h.t('human.searchWeb'), obj: quoted(truncate(text(a.query), 60)) }),
  web_fetch: (a, h) => ({ pre: h.t('human.readWeb'), obj: truncate(hostOf(text(a.url)), 50) }),
  explore: (a, h) => ({ pre: h.t('human.explore'), obj: quoted(truncate(text(a.task) || text(a.prompt), 60)) }),
  load_skill: (a, h) => ({ pre: h.t('human.usedSkill'), obj: text(a.name) }),
  ask_user: (_a, h) => ({ pre: h.t('human.askedQuestion') }),
  propose_plan: (_a, h) => ({ pre: h.t('human.proposedPlan') }),
  request_directory: (a, h) => ({ pre: h.t('human.askedFolder'), obj: text(a.path) }),
};
for (const tool of EDIT_TOOLS) DONE[tool] = (a, h) => ({ pre: h.t('human.edited'), obj: filesOr(a, h) });

const ASK: Record<string, Describer> = {
  write_file: (a, h) => ({ pre: h.t('human.write'), obj: fileOr(a, h) }),
  run_shell: (a, h) => {
    const description = nonBlank(a.description);
    return { pre: h.t('human.runCommand'), post: description ? ` — ${description}` : undefined };
  },
  send_message: (a, h) => {
    const { tail } = splitTarget(text(a.target));
    return tail ? { pre: h.t('human.sendMessageTo'), obj: tail } : { pre: h.t('human.sendMessage') };
  },
  send_file: (a, h) => {
    const { tail } = splitTarget(text(a.target));
    return tail ? { pre: h.t('human.sendFileTo'), obj: tail } : { pre: h.t('human.sendFile') };
  },
  create_scheduled_task: (a, h) =>
    text(a.title)
      ? { pre: h.t('human.createNamed'), obj: quoted(truncate(text(a.title), 60)) }
      : { pre: h.t('human.createAuto') },
  save_skill: (a, h) =>
    text(a.name)
      ? { pre: h.t('human.addSkill'), obj: text(a.name), post: h.t('human.toSkills') }
      : { pre: h.t('human.addSkillGeneric') },
};
for (const tool of EDIT_TOOLS) ASK[tool] = (a, h) => ({ pre: h.t('human.edit'), obj: filesOr(a, h) });

const WANTED: Record<string, Describer> = {
  run_shell: (a, h) => ({ pre: h.t('human.wantedRun'), obj: truncate(text(a.command), 60) }),
  write_file: (a, h) => ({ pre: h.t('human.wantedWrite'), obj: fileOr(a, h) }),
  send_message: (a, h) => {
    const { platform, tail } = splitTarget(text(a.target));
    return tail
      ? { pre: h.t('human.wantedMessageTo'), obj: tail, post: h.t('human.onPlatform', { platform }) }
      : { pre: h.t('human.wantedMessage') };
  },
};
for (const tool of EDIT_TOOLS) WANTED[tool] = (a, h) => ({ pre: h.t('human.wantedEdit'), obj: filesOr(a, h) });

function describe(table: Record<string, Describer>, fallback: Describer) {
  return (name: string, args: unknown, locale: string): DescriptionLine => {
    const helpers: Helpers = { t: (key, values) => workspaceCatalog.translate(locale, key, values), locale, name };
    const safeArgs: Args = args && typeof args === 'object' && !Array.isArray(args) ? (args as Args) : {};
    const describer = Object.prototype.hasOwnProperty.call(table, name) ? table[name] : fallback;
    return describer(safeArgs, helpers);
  };
}

export const describeToolDone = describe(DONE, (a, h) => {
  const summary = describeToolArgs(a);
  return { pre: h.t('human.used', { name: h.name }), post: summary ? ` — ${truncate(summary, 80)}` : undefined };
});

export const describeToolAsk = describe(ASK, (_a, h) => ({ pre: h.t('human.use', { name: h.name }) }));

export const describeToolWanted = describe(WANTED, (_a, h) => ({ pre: h.t('human.wantedUse', { name: h.name }) }));
