// Unit tests see the page as it is once everything it loads on demand has arrived: every locale's
// texts and the markdown pipeline. The on-demand loading itself has tests of its own
// (localeLoading, lazyScreen, markdownLoading), each on fresh modules.
import { configure } from '@testing-library/react';
import { vi } from 'vitest';
import { ensureLocale } from '../../../src/i18n/localeLoading';
import { LOCALES } from '../../../src/i18n/locales';
import '../../../src/i18n/mainCatalog';
import '../../../src/i18n/feature/noticesCatalog';
import '../../../src/i18n/feature/conversationCatalog';
import '../../../src/i18n/feature/workspaceCatalog';
import '../../../src/i18n/feature/integrationsCatalog';
import '../../../src/i18n/feature/scheduledCatalog';
import '../../../src/i18n/feature/remoteCatalog';
import { loadMarkdown } from '../../../src/shared/markdown/MarkdownView';

await Promise.all([...LOCALES.map((code) => ensureLocale(code)), loadMarkdown()]);

// findBy and waitFor give up after a second by default; a module fetched on demand can take longer
// on a busy machine. A ceiling for a wait that never ends, not a measure.
configure({ asyncUtilTimeout: 20_000 });

// Files may share a worker: each starts on real timers, empty storage and an empty document.
vi.useRealTimers();
window.localStorage.clear();
window.sessionStorage.clear();
document.documentElement.removeAttribute('lang');
document.documentElement.removeAttribute('data-locale');
document.head.innerHTML = '';
document.body.innerHTML = '';
document.title = '';
