// The pages as built for this desktop say nothing that only holds on a Mac. The bundle is built
// afresh here, so what is scanned is exactly what the application embeds: every string a page can
// show, whichever source file or condition it came from, and nothing from comments or tests.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const MAC_ONLY = [/macOS/i, /System Settings/i, /menu bar/i];
const TEXT_FILES = new Set(['.js', '.html', '.css']);

let out = '';
beforeAll(() => {
  out = mkdtempSync(join(tmpdir(), 'linux-text-'));
  const project = fileURLToPath(new URL('../..', import.meta.url));
  execFileSync(process.execPath, [join(project, 'scripts/build.mjs'), '--outDir', out], { cwd: project, stdio: 'pipe', env: { ...process.env, NODE_ENV: 'production' } });
}, 120_000);
afterAll(() => {
  if (out !== '') rmSync(out, { recursive: true, force: true });
});

function files(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? files(join(folder, e.name)) : [join(folder, e.name)]));
}

describe('page text of the Linux build', () => {
  it('never says macOS, System Settings or menu bar', () => {
    const scanned = files(out).filter((f) => TEXT_FILES.has(extname(f)));
    expect(scanned.some((f) => f.endsWith('.js'))).toBe(true);
    const found: string[] = [];
    for (const file of scanned) {
      const text = readFileSync(file, 'utf8');
      for (const word of MAC_ONLY) {
        for (const m of text.matchAll(new RegExp(word.source, 'gi'))) {
          found.push(`${relative(out, file)}: …${text.slice(Math.max(0, m.index - 50), m.index + m[0].length + 30)}…`);
        }
      }
    }
    expect(found).toEqual([]);
  });
});
