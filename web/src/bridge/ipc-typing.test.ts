import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';

const web = fileURLToPath(new URL('../..', import.meta.url));
const fixture = fileURLToPath(new URL('./testdata/wrong-argument.ts', import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), 'ipc-typing-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

// Compiles one file with the pages' compiler settings; the exit code and the report.
function compile(file: string): { code: number | null; report: string } {
  const config = join(scratch, `${Math.random().toString(36).slice(2)}.json`);
  writeFileSync(config, JSON.stringify({ extends: join(web, 'tsconfig.json'), compilerOptions: { types: [] }, include: [], files: [file] }));
  const run = spawnSync(join(web, 'node_modules/.bin/tsc'), ['--noEmit', '-p', config], { encoding: 'utf8' });
  return { code: run.status, report: `${run.stdout}${run.stderr}` };
}

describe('the typed door', () => {
  it('refuses to compile a command called with a wrong argument type, and compiles the right one', () => {
    const wrong = compile(fixture);
    expect(wrong.code).not.toBe(0);
    expect(wrong.report).toMatch(/wrong-argument\.ts\(6,\d+\): error TS2322: Type 'number' is not assignable to type 'string'/);

    // The same file with the language as text, beside the original so its import still resolves.
    const right = fixture.replace(/wrong-argument\.ts$/, `right-argument-${process.pid}.ts`);
    writeFileSync(right, readFileSync(fixture, 'utf8').replace('language: 5', "language: 'en'"));
    try {
      expect(compile(right)).toEqual({ code: 0, report: '' });
    } finally {
      rmSync(right, { force: true });
    }
  }, 60_000);
});
