import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'jsdom',
    // Draws the illustrations and logos from their SVG sources when they are missing or stale.
    globalSetup: ['./art/render.mjs'],
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
