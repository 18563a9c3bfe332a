import { defineConfig } from 'vitest/config';

// One script and one style sheet under assets/, relative addresses so that both hosts
// (http://127.0.0.1:<port>/ and mv-app://app/) serve the same files.
export default defineConfig({
  base: './',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: { environment: 'node', include: ['src/**/*.test.ts'] },
});
