import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// Every page is its own entry; the native build embeds the whole output
// folder, so nothing here may load from outside it.
export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, 'index.html'),
        'bridge-test': resolve(import.meta.dirname, 'bridge-test.html'),
        overlay: resolve(import.meta.dirname, 'overlay.html'),
        'recording-overlay': resolve(import.meta.dirname, 'recording-overlay.html'),
        'quick-overlay': resolve(import.meta.dirname, 'quick-overlay.html'),
        'quick-overlay-handoff': resolve(import.meta.dirname, 'quick-overlay-handoff.html'),
        'recording-teleprompter': resolve(import.meta.dirname, 'recording-teleprompter.html'),
        'recording-launcher-menu': resolve(import.meta.dirname, 'recording-launcher-menu.html'),
        'recording-launcher-handoff': resolve(import.meta.dirname, 'recording-launcher-handoff.html'),
        nle: resolve(import.meta.dirname, 'nle.html'),
      },
    },
  },
  // The tracking worker loads the vision module only for a model's tracker.
  worker: { format: 'es' },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    // The files run in turn in one process rather than each in a fresh one:
    // starting a process and loading the runner for each of eighty files cost
    // more than all their tests together. Every file puts back what it
    // changes on the global object (timers, fetch, performance).
    isolate: false,
  },
});
