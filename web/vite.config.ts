import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

const identityPath = fileURLToPath(new URL('../apps/desktop/pages/identity.json', import.meta.url));

// Puts the product name from the one identity file into the page documents.
export function identityHtml(): Plugin {
  return {
    name: 'identity-html',
    transformIndexHtml(html) {
      const identity = JSON.parse(readFileSync(identityPath, 'utf8')) as { product_name: string };
      return html.replaceAll('%PRODUCT_NAME%', identity.product_name);
    },
  };
}

export default defineConfig({
  plugins: [react(), identityHtml()],
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // font-src allows only the page's own origin, so no asset may become a data: address.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2048,
  },
});
