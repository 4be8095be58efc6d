// Pure rules of the provider gallery and forms: order, model ids, form values, status texts.

import { AGO_FORMS, measureAgo, writeAgo } from '../shared/relativeTime';

export interface FieldChoice {
  value: string;
  label?: string;
  tag?: string;
  desc?: string;
  command?: string;
}

export interface FieldDescriptor {
  key: string;
  label?: string;
  help?: string;
  placeholder?: string;
  secret?: boolean;
  required?: boolean;
  default?: string;
  choices?: FieldChoice[];
  show_when?: Record<string, string>;
}

export interface ProviderRecord {
  name: string;
  title?: string;
  configured?: boolean;
  needs_key?: boolean;
  last_used_at?: number;
  blurb?: string;
  fields?: FieldDescriptor[];
  values?: Record<string, string>;
  suggested_models?: string[];
}

export const PROVIDER_ORDER = [
  'tenvapi',
  'anthropic',
  'openai',
  'gemini',
  'meta',
  'ollama',
  'bedrock',
  'vertex',
  'openrouter',
  'fireworks',
  'together',
  'zai',
  'kimi',
  'deepseek',
  'mistral',
  'qwen',
  'minimax',
  'xai',
] as const;

export const MODEL_FAMILIES: Record<string, { value: string; labelKey: string }[]> = {
  bedrock: [
    { value: 'claude', labelKey: 'models.familyClaude' },
    { value: 'other', labelKey: 'models.familyOther' },
  ],
  vertex: [
    { value: 'gemini', labelKey: 'models.familyGemini' },
    { value: 'claude', labelKey: 'models.familyClaude' },
    { value: 'openweight', labelKey: 'models.familyOpenWeight' },
  ],
};

/** Listed ids first in the fixed order; unlisted ones after them in the server's order. */
export function orderProviders<T extends { name: string }>(providers: T[]): T[] {
  const rank = (name: string) => {
    const at = (PROVIDER_ORDER as readonly string[]).indexOf(name);
    return at < 0 ? PROVIDER_ORDER.length : at;
  };
  return providers
    .map((p, index) => ({ p, index }))
    .sort((a, b) => rank(a.p.name) - rank(b.p.name) || a.index - b.index)
    .map(({ p }) => p);
}

export function providerOfModel(model: string, providerIds: readonly string[]): string {
  const colon = model.indexOf(':');
  const head = colon > 0 ? model.slice(0, colon) : '';
  return head && providerIds.includes(head) ? head : 'openai';
}

export function qualifyModel(provider: string, name: string, providerIds: readonly string[]): string {
  if (provider === 'openai') return name;
  if (providerIds.some((id) => name.startsWith(`${id}:`))) return name;
  return `${provider}:${name}`;
}

/** The text typed into a provider's add row, as the model id to send. */
export function handAddedModel(
  provider: string,
  typed: string,
  family: string,
  providerIds: readonly string[],
): string {
  let name = typed.trim();
  const families = MODEL_FAMILIES[provider];
  if (families && !families.some((f) => name.startsWith(`${f.value}/`))) name = `${family}/${name}`;
  return qualifyModel(provider, name, providerIds);
}

export function stripProvider(model: string, providerIds: readonly string[]): string {
  const colon = model.indexOf(':');
  return colon > 0 && providerIds.includes(model.slice(0, colon)) ? model.slice(colon + 1) : model;
}

/** Suggested models of the provider, then curated ids it serves; first occurrence wins. */
export function providerModelRows(
  provider: string,
  suggested: string[],
  curated: string[],
  providerIds: readonly string[],
): string[] {
  const rows = [
    ...suggested.map((m) => qualifyModel(provider, m, providerIds)),
    ...curated.filter((m) => providerOfModel(m, providerIds) === provider),
  ];
  return [...new Set(rows)];
}

/** Form values on opening: kept unsaved value, else stored, else default, else empty. */
export function initialFieldValues(
  record: ProviderRecord,
  unsaved: Record<string, string> | undefined,
): Record<string, string> {
  const values: Record<string, string> = {};
  for (const f of record.fields ?? []) {
    values[f.key] = unsaved?.[f.key] || record.values?.[f.key] || f.default || '';
  }
  return values;
}

export const hasTypedValue = (values: Record<string, string> | undefined) =>
  Boolean(values && Object.values(values).some((v) => v !== ''));

export function secretFilled(record: ProviderRecord | undefined, values: Record<string, string>): boolean {
  return (record?.fields ?? []).filter((f) => f.secret && f.required).every((f) => (values[f.key] ?? '').trim() !== '');
}

export const showsField = (field: FieldDescriptor, values: Record<string, string>) =>
  !field.show_when || Object.entries(field.show_when).every(([k, v]) => values[k] === v);

/** How the form lays out its fields. */
export function formLayout(record: ProviderRecord) {
  const fields = record.fields ?? [];
  const chooser = fields.find((f) => (f.choices?.length ?? 0) > 0) ?? null;
  const primary = fields.find((f) => f.secret && f.required) ?? fields[0] ?? null;
  const hasSecret = fields.some((f) => f.secret);
  const endpoint = hasSecret ? (fields.find((f) => f.key === 'base_url') ?? null) : null;
  const plain = fields.filter((f) => !f.show_when && !f.choices?.length && f !== endpoint);
  return { chooser, primary, plain, endpoint };
}

/** Title shown in the composer picker: the part before " (". */
export const shortTitle = (title: string) => title.split(' (')[0];

/** Unit and amount of the relative time of last use, both times in Unix seconds. */
export function lastUsedAgo(lastUsedAt: number, nowSeconds: number) {
  const ago = measureAgo(AGO_FORMS.lastUsed, nowSeconds - lastUsedAt);
  return typeof ago === 'object' ? ago : { value: 0, unit: 'second' as const };
}

export const formatLastUsed = (lastUsedAt: number, nowSeconds: number, locale: string) =>
  writeAgo(AGO_FORMS.lastUsed, lastUsedAt * 1000, nowSeconds * 1000, locale);

export type VerifyClass = 'missing' | 'unauthorized' | 'timeout' | 'invalid' | 'verify';

const VERIFY_CLASSES: [VerifyClass, RegExp][] = [
  [
    'unauthorized',
    /unauthori[sz]ed|forbidden|access denied|lacks? .*access|lack .*access|permission|not permitted|http 40[13]/i,
  ],
  [
    'timeout',
    /timeout|timed out|unreachable|could(?:n't| not) reach|failed to connect|connection (?:refused|failed)|network|\bdns\b/i,
  ],
  [
    'missing',
    /\bmissing\b|\brequired\b|enter .*(?:key|json|profile|project|region)|paste .*json|no .*credentials found|no .*key configured/i,
  ],
  ['invalid', /invalid|rejected (?:the )?(?:api )?(?:key|credentials|request)|signature|profile not found|malformed/i],
  ['verify', /could(?:n't| not) verify|verification failed/i],
];

export function classifyVerifyError(text: string): VerifyClass | null {
  return VERIFY_CLASSES.find(([, re]) => re.test(text))?.[0] ?? null;
}

/** Number fields: a non-positive or unreadable entry takes the fallback, then the range applies. */
export function clampEntry(entry: string, fallback: number, min: number, max: number): number {
  const n = Number(entry);
  const value = Number.isFinite(n) && n > 0 ? n : fallback;
  return Math.min(max, Math.max(min, value));
}
