import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    setupFiles: ['tests/unit/setup/onDemand.ts'],
    // A limit for a test that hangs, not a measure: a table of ten locales rendered in jsdom takes
    // several seconds on a busy two-core machine.
    testTimeout: 30000,
  },
});
