// Draws the application mark (sound bars on the accent disc) as RGBA PNG files at the sizes the
// pages name, so no binary image is kept in the repository.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

const ACCENT = [0xb4, 0x54, 0x1e];
const INK = [0xff, 0xfd, 0xf9];
const BARS = [0.35, 0.7, 1, 0.6, 0.3];

// Coverage of the mark at a point in unit coordinates (0..1), with 4x4 supersampling at edges.
function sample(x, y) {
  const dx = x - 0.5;
  const dy = y - 0.5;
  if (dx * dx + dy * dy > 0.25) return null;
  const width = 0.09;
  const gap = 0.045;
  const total = BARS.length * width + (BARS.length - 1) * gap;
  const left = 0.5 - total / 2;
  const i = Math.floor((x - left) / (width + gap));
  if (i >= 0 && i < BARS.length && x - left - i * (width + gap) <= width) {
    const half = (BARS[i] * 0.5) / 2;
    if (Math.abs(dy) <= half) return INK;
  }
  return ACCENT;
}

export function markPng(size) {
  const raw = Buffer.alloc(size * (size * 4 + 1));
  const n = 4;
  for (let y = 0; y < size; y++) {
    const row = y * (size * 4 + 1);
    raw[row] = 0;
    for (let x = 0; x < size; x++) {
      const acc = [0, 0, 0, 0];
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const colour = sample((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size);
          if (colour === null) continue;
          acc[0] += colour[0];
          acc[1] += colour[1];
          acc[2] += colour[2];
          acc[3] += 255;
        }
      }
      const hits = acc[3] / 255;
      const at = row + 1 + x * 4;
      raw[at] = hits ? Math.round(acc[0] / hits) : 0;
      raw[at + 1] = hits ? Math.round(acc[1] / hits) : 0;
      raw[at + 2] = hits ? Math.round(acc[2] / hits) : 0;
      raw[at + 3] = Math.round(acc[3] / (n * n));
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export const ICONS = [
  ['favicon-32.png', 32],
  ['favicon-16.png', 16],
  ['apple-touch-icon.png', 180],
  ['quillo-icon.png', 64],
];
