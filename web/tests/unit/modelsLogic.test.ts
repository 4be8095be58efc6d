import { describe, expect, it } from 'vitest';
import {
  classifyVerifyError,
  clampEntry,
  formLayout,
  handAddedModel,
  initialFieldValues,
  lastUsedAgo,
  orderProviders,
  providerModelRows,
  providerOfModel,
  qualifyModel,
  secretFilled,
  showsField,
  type ProviderRecord,
} from '../../src/models/providerLogic';
import { applyModelsAnswer } from '../../src/models/modelAnswers';
import { capTokens, readCompaction, thresholdFraction } from '../../src/models/CompactionCard';
import { readPdfSettings } from '../../src/models/TokenSavingsCard';
import { keyLinkLabel, verifyErrorText } from '../../src/models/verifyErrorText';
import { localizeProvider } from '../../src/models/providerOverlay';
import { OVERLAY_TEXTS } from '../../src/i18n/providerOverlayTexts';

const IDS = ['openai', 'anthropic', 'bedrock', 'vertex', 'ollama'];

describe('provider order', () => {
  it('puts listed ids in the fixed order and unlisted ones after them in the server order', () => {
    const names = ['zeta', 'ollama', 'alpha', 'openai', 'tenvapi', 'anthropic'].map((name) => ({ name }));
    expect(orderProviders(names).map((p) => p.name)).toEqual([
      'tenvapi',
      'anthropic',
      'openai',
      'ollama',
      'zeta',
      'alpha',
    ]);
  });
});

describe('model ids', () => {
  it.each([
    ['anthropic:claude-x', 'anthropic'],
    ['gpt-x', 'openai'],
    ['unknown:model', 'openai'],
    [':bare', 'openai'],
    ['vertex:gemini/a', 'vertex'],
  ])('provider of %s is %s', (id, provider) => expect(providerOfModel(id, IDS)).toBe(provider));

  it.each([
    ['openai', 'gpt-x', 'gpt-x'],
    ['anthropic', 'claude-x', 'anthropic:claude-x'],
    ['bedrock', 'anthropic:claude-x', 'anthropic:claude-x'],
    ['ollama', 'llama4', 'ollama:llama4'],
  ])('qualifies %s %s as %s', (provider, name, id) => expect(qualifyModel(provider, name, IDS)).toBe(id));

  it.each([
    ['bedrock', 'claude-x', 'claude', 'bedrock:claude/claude-x'],
    ['bedrock', ' claude/claude-x ', 'other', 'bedrock:claude/claude-x'],
    ['vertex', 'llama', 'openweight', 'vertex:openweight/llama'],
    ['openai', 'gpt-x', '', 'gpt-x'],
    ['anthropic', 'claude-y', '', 'anthropic:claude-y'],
  ])('hand-added %s %j with family %s sends %s', (provider, typed, family, id) =>
    expect(handAddedModel(provider, typed, family, IDS)).toBe(id),
  );

  it('lists suggested models then curated ones of the provider, without duplicates', () => {
    const rows = providerModelRows(
      'vertex',
      ['gemini/b', 'gemini/a'],
      ['vertex:gemini/a', 'vertex:gemini/c', 'openai:gpt', 'gpt-x'],
      IDS,
    );
    expect(rows).toEqual(['vertex:gemini/b', 'vertex:gemini/a', 'vertex:gemini/c']);
    expect(providerModelRows('openai', ['gpt-5'], ['gpt-x', 'anthropic:c'], IDS)).toEqual(['gpt-5', 'gpt-x']);
  });

  it('takes lists only from answers with ok', () => {
    const before = { models: ['a'], model: 'a', other: 1 };
    expect(applyModelsAnswer(before, { ok: false, models: [] })).toBeNull();
    expect(applyModelsAnswer(before, null)).toBeNull();
    expect(applyModelsAnswer(before, { ok: true, models: ['a', 'b'], model: 'b' })).toEqual({
      models: ['a', 'b'],
      model: 'b',
      other: 1,
    });
  });
});

const BEDROCK: ProviderRecord = {
  name: 'bedrock',
  needs_key: true,
  fields: [
    { key: 'region', default: 'us-east-1', required: true },
    { key: 'auth_method', default: 'api_key', choices: [{ value: 'api_key' }, { value: 'profile' }] },
    { key: 'bedrock_api_key', secret: true, show_when: { auth_method: 'api_key' } },
    { key: 'aws_profile', show_when: { auth_method: 'profile' } },
  ],
  values: { region: 'eu-west-1' },
};
const OPENAI: ProviderRecord = {
  name: 'openai',
  fields: [
    { key: 'api_key', secret: true, required: true },
    { key: 'base_url', default: 'https://x/v1' },
  ],
};

describe('provider form', () => {
  it('prefills from unsaved, then stored, then default values', () => {
    expect(initialFieldValues(BEDROCK, undefined)).toEqual({
      region: 'eu-west-1',
      auth_method: 'api_key',
      bedrock_api_key: '',
      aws_profile: '',
    });
    expect(initialFieldValues(BEDROCK, { region: '', aws_profile: 'dev' })).toMatchObject({
      region: 'eu-west-1',
      aws_profile: 'dev',
    });
  });

  it('lays out a chooser form and hides base_url behind the endpoint link only with a secret field', () => {
    const bedrock = formLayout(BEDROCK);
    expect(bedrock.chooser?.key).toBe('auth_method');
    expect(bedrock.plain.map((f) => f.key)).toEqual(['region']);
    const openai = formLayout(OPENAI);
    expect(openai.primary?.key).toBe('api_key');
    expect(openai.endpoint?.key).toBe('base_url');
    expect(openai.plain.map((f) => f.key)).toEqual(['api_key']);
    const ollama = formLayout({ name: 'ollama', fields: [{ key: 'base_url' }] });
    expect(ollama.endpoint).toBeNull();
    expect(ollama.plain.map((f) => f.key)).toEqual(['base_url']);
  });

  it('shows conditional fields only while every named value matches', () => {
    const [, , key, profile] = BEDROCK.fields!;
    expect(showsField(key, { auth_method: 'api_key' })).toBe(true);
    expect(showsField(profile, { auth_method: 'api_key' })).toBe(false);
    expect(showsField(profile, { auth_method: 'profile' })).toBe(true);
  });

  it('needs every secret required field to hold a non-blank value', () => {
    expect(secretFilled(OPENAI, { api_key: '  ' })).toBe(false);
    expect(secretFilled(OPENAI, { api_key: 'sk' })).toBe(true);
    expect(secretFilled(BEDROCK, {})).toBe(true);
  });
});

describe('relative time of last use', () => {
  it.each([
    [0, 0, 'second'],
    [89, 0, 'second'],
    [90, -1, 'minute'],
    [3599, -59, 'minute'],
    [3600, -1, 'hour'],
    [47 * 3600 + 3599, -47, 'hour'],
    [48 * 3600, -2, 'day'],
    [-50, 0, 'second'],
  ])('%i seconds ago is %i %s', (ago, value, unit) => expect(lastUsedAgo(1000, 1000 + ago)).toEqual({ value, unit }));
});

describe('verification errors', () => {
  it.each([
    ['HTTP 403 from provider', 'unauthorized'],
    ['Request timed out', 'timeout'],
    ['API key is required.', 'missing'],
    ['The provider rejected these credentials (401 Unauthorized).', 'unauthorized'],
    ['invalid api key', 'invalid'],
    ["couldn't verify", 'verify'],
    ['unreachable', 'timeout'],
    ['quota exceeded', null],
  ])('%s is %s', (text, kind) => expect(classifyVerifyError(text)).toBe(kind));

  it('keeps English and unclassified texts, replaces classified ones elsewhere', () => {
    expect(verifyErrorText('HTTP 403 from provider', 'en')).toBe('HTTP 403 from provider');
    expect(verifyErrorText('HTTP 403 from provider', 'fr')).toBe(
      "Ces identifiants n'ont pas les autorisations nécessaires.",
    );
    expect(verifyErrorText('quota exceeded', 'ja')).toBe('quota exceeded');
  });

  it('translates only the Bedrock console label', () => {
    expect(keyLinkLabel('bedrock', 'the AWS Bedrock console', 'es')).toBe('la consola de AWS Bedrock');
    expect(keyLinkLabel('openai', 'platform.openai.com', 'es')).toBe('platform.openai.com');
  });
});

describe('token savings and compaction numbers', () => {
  it.each([
    ['0', 20, 1, 100, 20],
    ['', 20, 1, 100, 20],
    ['500', 20, 1, 100, 100],
    ['-3', 10, 1, 10, 10],
    ['7', 10, 1, 10, 7],
    ['abc', 10, 1, 10, 10],
  ])('entry %j (fallback %i, %i..%i) stores %i', (entry, fallback, min, max, stored) =>
    expect(clampEntry(entry, fallback, min, max)).toBe(stored),
  );

  it.each([
    ['5', 0.1],
    ['99', 0.95],
    ['0', 0.8],
    ['50', 0.5],
  ])('threshold %s is stored as %d', (entry, fraction) => expect(thresholdFraction(entry)).toBeCloseTo(fraction));

  it('clamps the token cap and falls back to 250,000', () => {
    expect([capTokens(''), capTokens('5'), capTokens('9000000')]).toEqual([250000, 10000, 2000000]);
  });

  it('uses defaults for missing settings', () => {
    expect(readPdfSettings(null)).toEqual({ pdf_fallback: 'text', pdf_max_pages: 20, pdf_max_mb: 10 });
    expect(readPdfSettings({ pdf_fallback: 'images', pdf_max_pages: 3 })).toEqual({
      pdf_fallback: 'images',
      pdf_max_pages: 3,
      pdf_max_mb: 10,
    });
    expect(readCompaction(null)).toMatchObject({
      compaction_threshold_pct: 0.8,
      compaction_cap_tokens: 250000,
      compaction_model: '',
    });
  });
});

describe('provider text overlay', () => {
  const bedrock: ProviderRecord = {
    name: 'bedrock',
    blurb: 'Models inside your own AWS account.',
    fields: [
      { key: 'region', label: 'Region', help: '', placeholder: 'us-east-1' },
      {
        key: 'auth_method',
        label: 'Sign-in method',
        choices: [
          { value: 'api_key', label: 'Bedrock API key', tag: 'simplest', desc: 'One key.', command: 'aws x' },
          { value: 'new', label: 'New way' },
        ],
      },
      { key: 'unknown_field', label: 'Something' },
    ],
  };

  it('replaces non-empty server texts that the locale carries and keeps everything else', () => {
    const fr = localizeProvider(bedrock, 'fr');
    expect(fr.blurb).toMatch(/^Modèles de votre propre compte AWS/);
    expect(fr.fields![0]).toEqual({ key: 'region', label: 'Région', help: '', placeholder: 'us-east-1' });
    expect(fr.fields![1].choices![0]).toEqual({
      value: 'api_key',
      label: 'Clé API Bedrock',
      tag: 'la plus simple',
      desc: 'Une clé créée dans la console Bedrock.',
      command: 'aws x',
    });
    expect(fr.fields![1].choices![1]).toEqual({ value: 'new', label: 'New way' });
    expect(fr.fields![2]).toEqual({ key: 'unknown_field', label: 'Something' });
  });

  it('leaves English, unknown locales and unknown providers unchanged', () => {
    expect(localizeProvider(bedrock, 'en')).toBe(bedrock);
    const other = { name: 'acme', blurb: 'x', fields: [] };
    expect(localizeProvider(other, 'ja')).toBe(other);
  });

  it('names the provider in the blurb of an OpenAI-compatible API and the China endpoint where it applies', () => {
    const kimi = localizeProvider(
      { name: 'kimi', blurb: 'b', fields: [{ key: 'base_url', label: 'Endpoint', help: 'h' }] },
      'es',
    );
    expect(kimi.blurb).toContain('Kimi (Moonshot)');
    expect(kimi.fields![0].help).toMatch(/China continental/);
    const xai = localizeProvider(
      { name: 'xai', blurb: 'b', fields: [{ key: 'base_url', label: 'Endpoint', help: 'h' }] },
      'es',
    );
    expect(xai.fields![0].help).toMatch(/regional o un proxy/);
  });

  it('carries every text in every non-English locale', () => {
    const keys = Object.keys(OVERLAY_TEXTS.fr).sort();
    for (const [locale, texts] of Object.entries(OVERLAY_TEXTS)) {
      expect(Object.keys(texts).sort(), locale).toEqual(keys);
      for (const [key, value] of Object.entries(texts)) {
        const parts = typeof value === 'string' ? [value] : Object.values(value);
        for (const part of parts) expect(part, `${locale}.${key}`).not.toBe('');
      }
      expect(texts.compatBlurb, locale).toContain('{name}');
    }
    expect(Object.keys(OVERLAY_TEXTS).sort()).toEqual(['es', 'fr', 'hi', 'id', 'ja', 'ko', 'pt', 'zh-Hans', 'zh-Hant']);
  });
});
