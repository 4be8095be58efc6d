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
function firstScreenChunk(id: string, ctx: { getModuleInfo: (id: string) => ModuleInfo }): string | null {
  const info = ctx.getModuleInfo(id);
  const pageScript = !info || info.isEntry || info.importers.some((importer) => ctx.getModuleInfo(importer)?.isEntry);
  return pageScript ? null : 'app';
}

// Relative URLs: the shell serves the build from its own asset scheme, not from a web root.
export default defineConfig({
  base: './',
  plugins: [react()],
  // The spreadsheet parser runs as a module worker of its own (a separate, lazily fetched file).
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // One stylesheet: a screen that arrives later finds its rules in place and cannot move the layout.
    cssCodeSplit: false,
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [
            { name: localeChunk, debugName: 'locales' },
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
