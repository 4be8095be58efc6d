import { noticesCatalog } from '../../i18n/feature/noticesCatalog';
import { failureOf } from './failure';

type NoticesKey = Parameters<typeof noticesCatalog.translate>[1];
type Rule = {
  when: (lower: string, trimmed: string) => boolean;
  key: NoticesKey;
  values?: (trimmed: string) => Record<string, string>;
};

const has = (needle: string) => (lower: string) => lower.includes(needle.toLowerCase());
const hasAny =
  (...needles: string[]) =>
  (lower: string) =>
    needles.some((n) => lower.includes(n.toLowerCase()));

// A failure of a kind with words of its own shows them; any other is matched by its text (the
// agent server's failures come as bare texts).
function mapper(
  emptyKey: NoticesKey,
  rules: Rule[],
  detailKey: NoticesKey,
  kinds: ReadonlyMap<string, NoticesKey> = new Map(),
) {
  return (locale: string, error: unknown): string => {
    const { kind, message } = failureOf(error);
    const own = kinds.get(kind);
    if (own) return noticesCatalog.translate(locale, own);
    const trimmed = message.trim();
    if (trimmed === '') return noticesCatalog.translate(locale, emptyKey);
    const lower = trimmed.toLowerCase();
    const rule = rules.find((r) => r.when(lower, trimmed));
    if (rule) return noticesCatalog.translate(locale, rule.key, rule.values?.(trimmed));
    return noticesCatalog.translate(locale, detailKey, { detail: trimmed });
  };
}

// The shell's kinds of failure that the voice screens say in their own words; the shell's text
// shows for any other.
export const voiceErrorMessage = mapper(
  'voice.failed',
  [],
  'voice.failedDetail',
  new Map<string, NoticesKey>([['unsupported', 'voice.unsupportedPlatform']]),
);

const NOT_A_DIRECTORY = /^not a directory:\s*(\S[\s\S]*)$/i;

export const rootsErrorMessage = mapper(
  'roots.updateFailed',
  [
    {
      when: (_l, trimmed) => NOT_A_DIRECTORY.test(trimmed),
      key: 'roots.notDirectory',
      values: (trimmed) => ({ path: NOT_A_DIRECTORY.exec(trimmed)![1] }),
    },
    { when: has('cannot remove the primary scratch directory'), key: 'roots.primaryProtected' },
  ],
  'roots.failedDetail',
);

export const skillErrorMessage = mapper(
  'skills.failed',
  [
    { when: hasAny('No archive supplied', 'Invalid archive encoding'), key: 'skills.invalidArchive' },
    { when: has('one-line description is required'), key: 'skills.descriptionRequired' },
    { when: has('Skill instructions are required'), key: 'skills.instructionsRequired' },
    {
      when: hasAny("File is outside this session's folders", 'Unreadable file', 'Not a file'),
      key: 'skills.fileUnavailable',
    },
    { when: has('Duplicate bundled filename'), key: 'skills.duplicateFile' },
  ],
  'skills.failedDetail',
);

export const locationErrorMessage = mapper('location.failed', [], 'location.failedDetail');
