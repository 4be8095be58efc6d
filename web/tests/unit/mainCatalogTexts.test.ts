import { describe, expect, it } from 'vitest';
import { LOCALES } from '../../src/i18n/locales';
import { MAIN_CATALOG } from '../../src/i18n/mainCatalog';

// English texts that screens and tests rely on word for word; loose rewording breaks them.
const FIXED: Array<[string, string]> = [
  ['models.pickerTitle', "In the composer's picker"],
  ['models.defaultLocked', 'The default model is always shown — make another model default first'],
  ['models.removeKeyConfirm', 'Remove the {provider} key from this computer?'],
  ['models.sessionModelDefault', "Session's own model (default)"],
  ['models.familyClaude', 'Claude family'],
  ['provider.testSave', 'Test & save'],
  ['provider.testedSaved', 'Tested & saved'],
  ['provider.used', 'used {time}'],
  ['provider.readOnlyCheck', 'Runs one read-only check, then saves.'],
  ['automation.create', 'Create automation'],
  ['automation.subtitle', 'Recurring tasks Tenvora runs on a schedule.'],
  ['automation.titlePlaceholder', 'Title (for example, Daily standup notes)'],
  ['sidebar.groupFilter', 'Group and filter conversations'],
  ['sidebar.deleteConfirm', 'Delete?'],
  ['sidebar.localMode', 'Local-first mode · no cloud account required'],
  ['search.empty', 'No conversations found.'],
  ['connectors.subtitle', 'Apps and tools Tenvora can use. Connected ones come first.'],
  ['composer.pdfTooLong', '{name} skipped — {pages} pages is over your {limit}-page limit (Settings → Token savings)'],
  ['session.greeting', 'What should we produce?'],
  ['directory.title', 'Tenvora is requesting access to a folder'],
  ['plan.approveRun', 'Approve & run'],
];

describe('main catalog texts', () => {
  it.each(FIXED)('%s holds the fixed English text', (key, text) => {
    expect((MAIN_CATALOG.en as Record<string, string>)[key]).toBe(text);
  });

  it.each(FIXED)('%s is translated in every other locale', (key, text) => {
    for (const code of LOCALES.filter((c) => c !== 'en')) {
      const translated = (MAIN_CATALOG[code] as Record<string, string>)[key];
      expect(translated, code).toBeTruthy();
      if (/[a-z]{4}/.test(text.replace(/\{\w+\}/g, ''))) expect(translated, code).not.toBe(text);
    }
  });
});
