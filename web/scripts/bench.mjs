// Runs the page benchmarks of bench/ in Node through Vite's module loader, so they import the
// pages' TypeScript as the pages do. Usage: node scripts/bench.mjs [NAME...] (default: every one).
import { readdir } from 'node:fs/promises';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

const project = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const available = (await readdir(resolve(project, 'bench'))).filter((f) => f.endsWith('.ts') && f !== 'measure.ts').map((f) => f.slice(0, -3));
const chosen = process.argv.slice(2);
const unknown = chosen.filter((n) => !available.includes(n));
if (unknown.length > 0) {
  console.error(`unknown benchmark: ${unknown.join(', ')} (there are: ${available.join(', ')})`);
  process.exit(64);
}
const server = await createServer({ root: project, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
try {
  const { measure } = await server.ssrLoadModule('/bench/measure.ts');
  for (const name of chosen.length > 0 ? chosen : available) {
    const { bench } = await server.ssrLoadModule(`/bench/${name}.ts`);
    measure(bench);
  }
} finally {
  await server.close();
}
