import { mergeConfig } from 'vite';
import base from './vite.config.ts';

// The page as shipped plus a probe page that exposes the bridge functions to browser tests.
// BROWSER_DIST lets two builds run side by side without overwriting each other.
export default mergeConfig(base, {
  build: {
    outDir: process.env.BROWSER_DIST ?? '.browser-dist',
    rollupOptions: {
      input: { index: 'index.html', 'page-ended': 'page-ended.html', probe: 'tests/browser/probe/index.html', workbench: 'tests/browser/workbench/index.html', memorybench: 'tests/browser/memorybench/index.html' },
    },
  },
});
