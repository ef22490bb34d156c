import { defineConfig } from 'vitest/config';

// The real-browser suite: built pages in headless Chromium. Each file starts its own server and
// browser, so files may run side by side.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    // One bound for a whole test or hook, against a hang only: the tests wait for the states they
    // need, each wait bounded by WAIT_MS of tests/browser/harness.ts, never for a machine's speed.
    testTimeout: 600_000,
    hookTimeout: 600_000,
    expect: { poll: { timeout: 120_000 } },
    maxWorkers: 2,
  },
});
