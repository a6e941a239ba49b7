import { defineConfig } from "vitest/config";

// No React plugin: esbuild's automatic JSX runtime is all the page needs.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // One script and one style sheet under /assets/; the shell embeds them all.
    assetsInlineLimit: 0,
    modulePreload: false,
    target: "es2022",
    rollupOptions: {
      output: { inlineDynamicImports: true },
      onwarn(warning, warn) {
        // "use client" markers in the icon package mean nothing in a single bundle.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    testTimeout: 15000,
  },
});
