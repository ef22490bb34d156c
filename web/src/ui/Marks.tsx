import { Command, Mic, Sparkles, type LucideIcon } from 'lucide-react';
import { shortcutTokens } from '../shortcut/notation';
import { markBars, markSize, MARK_VIEWBOX } from './product-mark';

// A stored shortcut as keycaps, one per token of its display form.
export function Keycaps({ shortcut, keys, large, title }: { shortcut?: string; keys?: readonly string[]; large?: boolean; title?: string }) {
  const tokens = keys ?? shortcutTokens(shortcut ?? '');
  return (
    <span className={large ? 'ui-keycaps large' : 'ui-keycaps'} title={title} dir="ltr">
      {tokens.map((t, i) => (
        <kbd key={i}>{t}</kbd>
      ))}
    </span>
  );
}

export function ProductMark({ size = 18 }: { size?: number }) {
  const { width, height } = markSize(size);
  return (
    <svg className="ui-product-mark" width={width} height={height} viewBox={`0 0 ${MARK_VIEWBOX.width} ${MARK_VIEWBOX.height}`} aria-hidden="true">
      {markBars.map((b) => (
        <rect key={b.x} x={b.x} y={b.y} width={b.width} height={b.height} rx={b.radius} fill="currentColor" />
      ))}
    </svg>
  );
}

export function modeIcon(kind: string): LucideIcon {
  if (kind === 'super') return Sparkles;
  if (kind === 'command') return Command;
  return Mic;
}

export function LivenessDots() {
  return (
    <span className="ui-liveness" aria-hidden="true">
      <span />
      <span />
      <span />
    </span>
  );
}
