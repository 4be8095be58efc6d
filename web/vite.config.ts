import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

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
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
  },
});
