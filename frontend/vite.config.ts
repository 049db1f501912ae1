import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { serviceWorker } from './sw/plugin.js';
import { editorSpeedups } from './build-tools/editor-speedups.js';
import { editorPreload } from './build-tools/editor-preload.js';

// Relative asset URLs let the built editor work under any path prefix.
export default defineConfig({
  base: './',
  plugins: [react(), serviceWorker(), editorSpeedups(), editorPreload()],
  build: {
    outDir: 'build',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 1024,
  },
  test: {
    include: ['test/**/*.test.ts'],
    environment: 'jsdom',
  },
});
