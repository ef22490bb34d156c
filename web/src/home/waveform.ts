// The player's waveform: 96 bars from the decoded samples of the saved audio. Pure over a sample
// array; the decoding (an offline audio context at 8,000 Hz) lives with the player.

export const WAVEFORM_BARS = 96;
export const WAVEFORM_RATE = 8000;
export const FLAT_BAR = 0.18;
export const MAX_WAVEFORM_MS = 10 * 60 * 1000;

export function flatBars(): number[] {
  return new Array<number>(WAVEFORM_BARS).fill(FLAT_BAR);
}

// Whether a recording gets a decoded waveform at all.
export function decodesWaveform(url: string, durationMs: number, canDecode: boolean): boolean {
  return url !== '' && durationMs > 0 && durationMs <= MAX_WAVEFORM_MS && canDecode;
}

// Each bucket is the loudest of every second sample in it, scaled to the loudest bucket and
// square-rooted so quiet speech still shows.
export function waveformBars(samples: ArrayLike<number>): number[] {
  const size = Math.max(1, Math.floor(samples.length / WAVEFORM_BARS));
  const bars: number[] = [];
  for (let b = 0; b < WAVEFORM_BARS; b++) {
    let peak = 0;
    const end = Math.min(samples.length, (b + 1) * size);
    for (let i = b * size; i < end; i += 2) peak = Math.max(peak, Math.abs(samples[i] ?? 0));
    bars.push(peak);
  }
  const top = Math.max(0.0001, ...bars);
  return bars.map((v) => Math.sqrt(v / top));
}
