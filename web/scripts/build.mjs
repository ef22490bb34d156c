// Builds the three pages into one folder: the main page (module bundle and style sheet under
// /assets/), the tray menu and floating panel pages as classic scripts with fixed names, and the
// icons. Usage: node scripts/build.mjs [--outDir DIR] (default: dist beside this project).
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, isAbsolute, join, parse, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { ICONS, markPng } from './icons.mjs';

const project = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
let outDir = join(project, 'dist');
for (let i = 0; i < args.length; i++) {
  const a = args[i];
  if (a === '--outDir' && args[i + 1] !== undefined) outDir = resolve(args[++i]);
  else if (a.startsWith('--outDir=')) outDir = resolve(a.slice('--outDir='.length));
  else {
    console.error(`unknown argument: ${a}`);
    process.exit(64);
  }
}

// The output folder is emptied first, so it must be a folder of its own: never a root, this project
// or one of its parents, nor a folder of this project other than dist.
const inside = (child, parent) => {
  const r = relative(parent, child);
  return r === '' || (!r.startsWith('..') && !isAbsolute(r));
};
if (outDir === parse(outDir).root || inside(project, outDir) || (inside(outDir, project) && !inside(outDir, join(project, 'dist')))) {
  console.error(`refusing to empty ${outDir}: choose a folder that holds only the built pages`);
  process.exit(64);
}

const identity = JSON.parse(await readFile(join(project, '../apps/desktop/pages/identity.json'), 'utf8'));

await build({ root: project, configFile: join(project, 'vite.config.ts'), logLevel: 'warn', build: { outDir, emptyOutDir: true } });

for (const [page, folder] of [
  ['desktop-tray', 'tray'],
  ['desktop-overlay', 'overlay'],
]) {
  await build({
    root: project,
    configFile: false,
    publicDir: false,
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: false,
      assetsInlineLimit: 0,
      lib: {
        entry: join(project, 'src/pages', folder, 'main.ts'),
        formats: ['iife'],
        name: page.replace('-', '_'),
        fileName: () => `${page}.js`,
        cssFileName: page,
      },
    },
  });
  const html = await readFile(join(project, 'src/pages', folder, 'page.html'), 'utf8');
  await writeFile(join(outDir, `${page}.html`), html.replaceAll('%PRODUCT_NAME%', identity.product_name));
}

await mkdir(outDir, { recursive: true });
// The snippet demonstration and its still, rendered once by src/dictionary/media/render.sh.
await mkdir(join(outDir, 'media'), { recursive: true });
for (const name of ['snippets-transformation.mp4', 'snippets-transformation.webp']) {
  await copyFile(join(project, 'src/dictionary/media', name), join(outDir, 'media', name));
}
for (const [name, size] of ICONS) await writeFile(join(outDir, name), markPng(size));
console.log(`pages built into ${outDir}`);
