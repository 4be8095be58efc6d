import { defineConfig } from 'vitest/config';

// Files that reset the module registry or mock modules run each in a fresh worker; every other file
// shares its worker's modules and page, which spares a busy two-core machine most of the run (each
// file's own jsdom and module graph cost about ten times the tests themselves). The setup file gives
// every file an empty store and document.
const ownModules = [
  'tests/unit/lazyScreen.test.tsx',
  'tests/unit/markdownLoading.test.tsx',
  'tests/unit/localeLoading.test.ts',
  'tests/unit/pdfRender.test.ts',
];

export default defineConfig({
  test: {
    environment: 'jsdom',
    restoreMocks: true,
    setupFiles: ['tests/unit/setup/onDemand.ts'],
    // A limit for a test that hangs, not a measure: a table of ten locales rendered in jsdom takes
    // several seconds on a busy two-core machine.
    testTimeout: 30000,
    pool: 'threads',
    projects: [
      {
        extends: true,
        test: { name: 'shared', isolate: false, include: ['tests/unit/**/*.test.{ts,tsx}'], exclude: ownModules },
      },
      { extends: true, test: { name: 'own-modules', include: ownModules } },
    ],
  },
});
