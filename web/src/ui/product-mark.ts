// The product mark's geometry: seven rounded bars centred on one line in a 26.5 by 20 box. Pure.

export const MARK_VIEWBOX = { width: 26.5, height: 20 } as const;
const RATIOS = [0.38, 0.7, 1, 0.62, 0.86, 0.5, 0.3] as const;

export interface MarkBar {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

export const markBars: readonly MarkBar[] = RATIOS.map((r, i) => ({ x: 4 * i, y: 10 - 9 * r, width: 2.5, height: 18 * r, radius: 1.25 }));

// Width and height in pixels for a mark `size` pixels high.
export function markSize(size = 18): { width: number; height: number } {
  return { width: size * 1.1, height: size };
}
