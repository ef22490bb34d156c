// The floating panel section's rules: the size range, the colour presets and which one a pair is,
// the theme's own pair, the pending patch that batches quick changes into one save, and the
// demonstration the preview frame plays (phases, snapshots and synthesised levels). Pure, apart
// from the injected clock of the pending patch.
import type { Clock, TimerHandle } from '../core/clock';
import type { EventName, PanelColors } from '../bridge/ipc.generated';
import type { Preferences } from '../preferences/client';
import type { PanelTheme } from '../theme/themes';

export const PANEL_SIZE = { min: 0.75, max: 2.5, step: 0.05 } as const;

// A size the slider may save: finite and inside the range.
export function panelSize(value: number): number | null {
  return Number.isFinite(value) && value >= PANEL_SIZE.min && value <= PANEL_SIZE.max ? value : null;
}

export function sizeText(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}

export type PresetId = 'theme' | 'white-on-black' | 'black-on-white' | 'dracula' | 'custom';

export const COLOUR_PRESETS: readonly { id: PresetId; label: string; pair: PanelColors | null }[] = [
  { id: 'theme', label: 'Match theme', pair: null },
  { id: 'white-on-black', label: 'White on black', pair: { background: '#000000', wave: '#ffffff' } },
  { id: 'black-on-white', label: 'Black on white', pair: { background: '#ffffff', wave: '#000000' } },
  { id: 'dracula', label: 'Dracula', pair: { background: '#282a36', wave: '#bd93f9' } },
  { id: 'custom', label: 'Custom', pair: null },
];

export function presetOf(pair: PanelColors | null | undefined): PresetId {
  if (pair === null || pair === undefined) return 'theme';
  const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
  const found = COLOUR_PRESETS.find((p) => p.pair !== null && same(p.pair.background, pair.background) && same(p.pair.wave, pair.wave));
  return found?.id ?? 'custom';
}

const HEX = /^#[0-9a-fA-F]{6}/;
const HEX_EXACT = /^#[0-9a-fA-F]{6}$/;

// The theme's own pair: its fill and text colours, or the dark panel's defaults.
export function themePair(theme: PanelTheme | null): PanelColors {
  const bg = theme?.bg ?? '';
  const text = theme?.text ?? '';
  if (HEX.test(bg) && HEX.test(text)) return { background: bg.slice(0, 7).toLowerCase(), wave: text.slice(0, 7).toLowerCase() };
  return { background: '#08090b', wave: '#f5f5f6' };
}

// A colour field's value as it is stored, or null when it is not "#" and six hex digits.
export function colourValue(value: string): string | null {
  return HEX_EXACT.test(value) ? value.toLowerCase() : null;
}

export const WRITE_DELAY_MS = 150;

export type PanelPatch = Partial<Preferences>;

// Collects the section's changes. An immediate change writes the whole pending patch at once; a
// delayed one (size, custom colours) writes it 150 ms after the last such change. A write overlays
// the patch on the newest preferences known (the last written, or a newer one from the shell).
export class PendingPatch {
  private patch: PanelPatch = {};
  private timer: TimerHandle | null = null;
  private newest: Preferences | null = null;
  private lastArrived: Preferences | null = null;

  constructor(
    private readonly clock: Clock,
    private readonly write: (preferences: Preferences) => void,
  ) {}

  // The preferences the shell holds; called on every render, so only a new document counts (the
  // one held before a write is older than what the write sent).
  arrived(preferences: Preferences | null): void {
    if (preferences === null || preferences === this.lastArrived) return;
    this.lastArrived = preferences;
    this.newest = preferences;
  }

  // Whether a key waits to be written (its control keeps the local value meanwhile).
  pending(key: keyof Preferences): boolean {
    return key in this.patch;
  }

  // The newest preferences with the pending patch over them: what the section and its preview show.
  shown(): Preferences | null {
    return this.newest === null ? null : { ...this.newest, ...this.patch };
  }

  change(patch: PanelPatch, delayed: boolean): void {
    this.patch = { ...this.patch, ...patch };
    if (!delayed) {
      this.flush();
      return;
    }
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.flush();
    }, WRITE_DELAY_MS);
  }

  // Writes what is pending now (also when the section goes away with a delayed write waiting).
  flush(): void {
    if (this.timer !== null) {
      this.clock.clearTimeout(this.timer);
      this.timer = null;
    }
    if (Object.keys(this.patch).length === 0 || this.newest === null) return;
    const next = { ...this.newest, ...this.patch };
    this.patch = {};
    this.newest = next;
    this.write(next);
  }
}

// ---- the preview's demonstration ----

export const DEMO_CYCLE_MS = 5200;
export const DEMO_TICK_MS = 50;
export const DEMO_EPOCH = '6b1f2c8e-4d3a-4f5b-9e7c-1a2b3c4d5e6f';
export const DEMO_SESSION = '0f9e8d7c-6b5a-4c3d-8e2f-1a0b9c8d7e6f';
export const DEMO_JOB = '3c2b1a09-8f7e-4d6c-9b5a-4e3d2c1b0a9f';

export type DemoPhase = 'capturing' | 'transcribing' | 'success';

// The phase at a time since the cycle started: listening 2.6 s, transcribing 1.4 s, done 1.2 s.
export function demoPhase(sinceStartMs: number): DemoPhase {
  const t = ((sinceStartMs % DEMO_CYCLE_MS) + DEMO_CYCLE_MS) % DEMO_CYCLE_MS;
  if (t < 2600) return 'capturing';
  if (t < 4000) return 'transcribing';
  return 'success';
}

// A voice-like level at t seconds of the page's monotonic clock.
export function demoLevel(t: number): { rms: number; peak: number } {
  const i = Math.abs(Math.sin(3.9 * t)) ** 0.4;
  const r = 0.6 + 0.4 * Math.abs(Math.sin(17.3 * t + Math.sin(5.1 * t)));
  const rms = 0.002 + 0.035 * i * r;
  return { rms, peak: Math.min(1, 1.8 * rms) };
}

export interface PreviewMessage {
  source: 'quillo-panel-preview';
  name: EventName;
  payload: unknown;
}

// The preview frame takes the panel's own events as window messages.
export const SESSION_EVENT: EventName = 'quillo-session';
export const THEME_EVENT: EventName = 'quillo-theme';
export const PREFERENCES_EVENT: EventName = 'quillo-preferences';

export function previewMessage(name: EventName, payload: unknown): PreviewMessage {
  return { source: 'quillo-panel-preview', name, payload };
}

// The demonstration's session messages: a snapshot when the phase changes, and a level on every
// tick while listening. The revision is kept across cycles and restarts.
export class Demonstration {
  private revision = 0;
  private phase: DemoPhase | null = null;
  private sequence = 0;
  private start = 0;

  // A new cycle from its start (on load, and when the document is shown again).
  restart(nowMs: number): void {
    this.start = nowMs;
    this.phase = null;
  }

  // The messages of one tick at `nowMs` (the page's monotonic clock, in ms).
  tick(nowMs: number): PreviewMessage[] {
    const out: PreviewMessage[] = [];
    const phase = demoPhase(nowMs - this.start);
    if (phase !== this.phase) {
      this.phase = phase;
      this.revision += 1;
      if (phase === 'capturing') this.sequence = 0;
      const capturing = phase === 'capturing';
      out.push(
        previewMessage(SESSION_EVENT, {
          version: 1,
          kind: 'snapshot',
          epoch: DEMO_EPOCH,
          revision: this.revision,
          session_id: DEMO_SESSION,
          job_id: capturing ? null : DEMO_JOB,
          state: phase,
          audio_saved: !capturing,
          error_code: null,
        }),
      );
    }
    if (phase === 'capturing') {
      this.sequence += 1;
      const level = demoLevel(nowMs / 1000);
      out.push(
        previewMessage(SESSION_EVENT, {
          version: 1,
          kind: 'level',
          epoch: DEMO_EPOCH,
          revision: this.revision,
          session_id: DEMO_SESSION,
          sequence: this.sequence,
          rms: level.rms,
          peak: level.peak,
        }),
      );
    }
    return out;
  }
}
