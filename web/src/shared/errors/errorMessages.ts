import { noticesCatalog } from '../../i18n/feature/noticesCatalog';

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

function mapper(emptyKey: NoticesKey, rules: Rule[], detailKey: NoticesKey) {
  return (locale: string, error: unknown): string => {
    const trimmed = String(error ?? '').trim();
    if (trimmed === '') return noticesCatalog.translate(locale, emptyKey);
    const lower = trimmed.toLowerCase();
    const rule = rules.find((r) => r.when(lower, trimmed));
    if (rule) return noticesCatalog.translate(locale, rule.key, rule.values?.(trimmed));
    return noticesCatalog.translate(locale, detailKey, { detail: trimmed });
  };
}

export const voiceErrorMessage = mapper(
  'voice.failed',
  [
    { when: has('Apple Silicon Mac'), key: 'voice.appleSiliconRequired' },
    { when: has('macOS 12 or newer'), key: 'voice.macos12Required' },
    { when: has('64-bit x64 Windows'), key: 'voice.windowsX64Required' },
    { when: has('Windows 10 22H2 or Windows 11'), key: 'voice.windowsVersionRequired' },
    { when: has('supported on macOS and Windows'), key: 'voice.supportedPlatforms' },
    { when: has('not supported on this device'), key: 'voice.unsupportedPlatform' },
  ],
  'voice.failedDetail',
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
