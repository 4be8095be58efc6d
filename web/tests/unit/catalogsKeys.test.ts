import { describe, expect, it } from 'vitest';
import { LOCALES } from '../../src/i18n/locales';
import { noticesCatalog } from '../../src/i18n/feature/noticesCatalog';
import { conversationCatalog } from '../../src/i18n/feature/conversationCatalog';
import { workspaceCatalog } from '../../src/i18n/feature/workspaceCatalog';
import { integrationsCatalog } from '../../src/i18n/feature/integrationsCatalog';
import { scheduledCatalog } from '../../src/i18n/feature/scheduledCatalog';
import { remoteCatalog } from '../../src/i18n/feature/remoteCatalog';

type AnyCatalog = {
  translate: (locale: string, key: any, values?: Record<string, string>) => string;
  keys: readonly string[];
};

const CATALOGS: Record<string, AnyCatalog> = {
  conversation: conversationCatalog,
  integrations: integrationsCatalog,
  notices: noticesCatalog,
  remote: remoteCatalog,
  scheduled: scheduledCatalog,
  workspace: workspaceCatalog,
};

// Keys that screens look up by name; a catalog that lacks one shows the bare key.
const REQUIRED: Array<[string, string[]]> = [
  ['conversation', ['skills.buildPrompt', 'skills.buildWithDescription']],
  [
    'integrations',
    [
      'inbox.chooseApprovalOwner',
      'inbox.clearRoutingFailed',
      'inbox.collides',
      'inbox.collisionHelp',
      'inbox.updateRoutingFailed',
    ],
  ],
  [
    'scheduled',
    [
      ...[
        'title',
        'subtitle',
        'sessionPlaceholder',
        'connectorPlaceholder',
        'toolPlaceholder',
        'filter',
        'empty',
        'defaultTool',
        'defaultEvent',
        'session',
        'resource',
      ].map((k) => `audit.${k}`),
      'todo.tasks',
      ...[
        'openingBrowser',
        'waitingFor',
        'finishConnecting',
        'finishConnectHelp',
        'cloudUnlock',
        'cloudTokens',
        'waitingSignIn',
        'finishSignIn',
        'signInCloud',
      ].map((k) => `quick.${k}`),
    ],
  ],
];

describe('feature catalogs', () => {
  it('are exactly the six catalogs', () => {
    const files = Object.keys(import.meta.glob('../../src/i18n/feature/*Catalog.ts')).map((p) =>
      p.replace(/^.*\/|Catalog\.ts$/g, ''),
    );
    expect(files.sort()).toEqual(Object.keys(CATALOGS));
  });

  it.each([
    ['notices', 46],
    ['integrations', 195],
    ['scheduled', 122],
    ['remote', 41],
  ])('catalog %s holds %i keys', (name, count) => {
    expect(CATALOGS[name].keys).toHaveLength(count);
  });

  it.each(REQUIRED)('catalog %s holds the keys its screens read', (name, keys) => {
    const catalog = CATALOGS[name];
    expect(keys.filter((k) => !catalog.keys.includes(k))).toEqual([]);
    for (const code of LOCALES)
      for (const key of keys)
        expect(catalog.translate(code, key, { name: 'x', description: 'x' }), `${code}:${key}`).not.toBe(key);
  });

  it('ships translations, not copies of the English texts', () => {
    for (const [name, catalog] of Object.entries(CATALOGS)) {
      for (const code of LOCALES.filter((c) => c !== 'en')) {
        const copied = catalog.keys.filter((k) => catalog.translate(code, k) === catalog.translate('en', k));
        expect(copied.length / catalog.keys.length, `${name} ${code}`).toBeLessThan(0.1);
      }
    }
  });

  it('quotes the inbox routing and audit texts', () => {
    expect(integrationsCatalog.translate('en', 'inbox.chooseApprovalOwner')).toBe(
      'Choose an approval owner under Integrations → Slack before routing approvals here.',
    );
    expect(integrationsCatalog.translate('en', 'inbox.updateRoutingFailed')).toBe('Could not update Inbox routing.');
    expect(integrationsCatalog.translate('en', 'inbox.clearRoutingFailed')).toBe('Could not clear Inbox routing.');
    expect(scheduledCatalog.translate('en', 'audit.subtitle')).toBe(
      'Recent connector and browser tool activity. Arguments are sanitized before storage.',
    );
    expect(
      conversationCatalog.translate('de-nowhere', 'skills.buildWithDescription', { description: 'tidy my notes' }),
    ).toBe('Build a new skill for me: tidy my notes');
  });
});
