import { defineConfig } from 'vitest/config';

// The real-browser suite: built pages in headless Chromium. Each file starts its own server and
// browser, so files may run side by side.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30_000,
    hookTimeout: 60_000,
    maxWorkers: 2,
  },
});
