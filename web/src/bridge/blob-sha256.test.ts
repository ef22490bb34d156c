import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { blobSha256 } from './blob-sha256';

const folder = mkdtempSync(join(tmpdir(), 'blob-sha256-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

// Bytes that differ from slice to slice, so a slice read twice or skipped changes the digest.
function fixture(size: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(size);
  let x = 2463534242;
  for (let i = 0; i < size; i += 1) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

describe('blobSha256', { timeout: 60_000 }, () => {
  it.each([0, 1, 65_535, 65_536, 65_537, 3 * 1024 * 1024])('equals sha256sum for %i bytes', async (size) => {
    const bytes = fixture(size);
    const path = join(folder, `${size}.bin`);
    writeFileSync(path, bytes);
    const want = execFileSync('sha256sum', [path], { encoding: 'utf8' }).split(' ')[0];
    expect(await blobSha256(new Blob([bytes]))).toBe(want);
  });
});
