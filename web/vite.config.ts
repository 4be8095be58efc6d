import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// A locale's texts travel together: one chunk per locale for the main catalog, one for the feature
// catalogs (English stays with the code that uses it).
const LOCALE_FILE = /[\\/]src[\\/]i18n[\\/](main|feature[\\/][a-z]+)[\\/]([A-Za-z-]+)\.json$/;
function localeChunk(id: string): string | null {
  const match = LOCALE_FILE.exec(id);
  if (!match || match[2] === 'en') return null;
  return match[1] === 'main' ? `locale-main-${match[2]}` : `locale-${match[2]}`;
}

type ModuleInfo = { isEntry: boolean; importers: readonly string[] } | null;
type ChunkContext = { getModuleInfo: (id: string) => ModuleInfo };

function firstScreenChunk(id: string, ctx: ChunkContext): string | null {
  const info = ctx.getModuleInfo(id);
  const pageScript = !info || info.isEntry || info.importers.some((importer) => ctx.getModuleInfo(importer)?.isEntry);
  return pageScript ? null : 'app';
}

// The page the window shows once the app's page kept ending: its own modules and texts in a file of
// their own, the few small modules it shares with the app (the locale rules) in another, so the
// error page never loads the app's chunk and the app never runs the error page's script.
const ERROR_PAGE = /[\\/]src[\\/](pageEnded|i18n[\\/]pageEnded)[\\/]/;
const errorPageChunk = (id: string) => (ERROR_PAGE.test(id) ? 'page-ended' : null);
function sharedWithErrorPage(id: string, ctx: ChunkContext): string | null {
  const info = ctx.getModuleInfo(id);
  return !ERROR_PAGE.test(id) && info?.importers.some((importer) => ERROR_PAGE.test(importer)) ? 'shared' : null;
}

// Relative URLs: the shell serves the build from its own asset scheme, not from a web root.
export default defineConfig({
  base: './',
  plugins: [react()],
  // The spreadsheet parser runs as a module worker of its own (a separate, lazily fetched file).
  worker: { format: 'es' },
  build: {
    // Both browsers the page meets (WebKitGTK and Chromium) preload modules themselves.
    modulePreload: { polyfill: false },
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The first screen's rules come with the page; a screen loaded later brings its own stylesheet,
    // which is in place before its code runs.
    cssCodeSplit: true,
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
    rolldownOptions: {
      // The app, and the page the window shows once the app's page kept ending.
      input: { index: 'index.html', 'page-ended': 'page-ended.html' },
      output: {
        codeSplitting: {
          groups: [
            { name: localeChunk, debugName: 'locales' },
            { name: sharedWithErrorPage, priority: 2, debugName: 'shared with the error page' },
            { name: errorPageChunk, priority: 1, debugName: 'error page' },
            // What the first screen runs comes in one file rather than a fan of small shared chunks.
            // Each page's own script stays out: with several pages (the browser tests' build), each
            // page runs only its own.
            { name: firstScreenChunk, debugName: 'first screen', tags: ['$initial'] },
          ],
        },
        // The one stylesheet keeps the page's name, as the single bundle gave it.
        assetFileNames: (asset) => (asset.names?.includes('style.css') ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]'),
      },
    },
  },
});
