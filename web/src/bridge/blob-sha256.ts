// The SHA-256 of a blob, read in 64 KiB slices so a long recording never sits in memory whole.
// WebCrypto's digest takes the whole input at once, so the incremental hash comes from
// @noble/hashes (no dependencies of its own).
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';

export const HASH_SLICE_BYTES = 65_536;

export async function blobSha256(blob: Blob): Promise<string> {
  const hash = sha256.create();
  for (let at = 0; at < blob.size; at += HASH_SLICE_BYTES) {
    hash.update(new Uint8Array(await blob.slice(at, at + HASH_SLICE_BYTES).arrayBuffer()));
  }
  return bytesToHex(hash.digest());
}
