import { describe, expect, it } from 'vitest';
import { FakeClock } from '../core/clock-fake';
import { CLIPBOARD_UNAVAILABLE, ClipboardStatus } from './clipboard-status';
import { trapTarget } from './focus-trap';
import { MARK_VIEWBOX, markBars, markSize } from './product-mark';
import { progressSteps } from './progress';

describe('progressSteps', () => {
  const labels = (steps: ReturnType<typeof progressSteps>) => steps.map((s) => `${s.label}:${s.state}`);
  it.each([
    ['plain, not pasting, any flow', { flow: 'delivering', kind: 'regular', deliver: false, long: true }, ['Transcribing:current']],
    ['plain, pasting, transcribing', { flow: 'transcribing', kind: 'regular', deliver: true, long: false }, ['Transcribe:current', 'Paste:next']],
    ['plain, pasting, later', { flow: 'delivering', kind: 'regular', deliver: true, long: true }, ['Transcribing:done', 'Pasting:current']],
    [
      'super with a model',
      { flow: 'processing', kind: 'super', textModel: 'GPT-4.1 mini', deliver: true, long: true },
      ['Transcribing:done', 'Polishing with GPT-4.1 mini:current', 'Pasting:next'],
    ],
    ['super without a model', { flow: 'transcribing', kind: 'super', deliver: false, long: true }, ['Transcribing:current', 'Polishing:next']],
    ['super, short', { flow: 'x', kind: 'super', textModel: 'M', deliver: true, long: false }, ['Transcribe:done', 'Polish:current', 'Paste:next']],
    [
      'command with a model',
      { flow: 'processing', kind: 'command', textModel: 'Gemini 3.8 Flash', deliver: false, long: true },
      ['Transcribing:done', 'Running your command with Gemini 3.8 Flash:current'],
    ],
    ['command, long, no model', { flow: 'transcribing', kind: 'command', deliver: false, long: true }, ['Transcribing:current', 'Running your command:next']],
    ['command, short', { flow: 'transcribing', kind: 'command', deliver: false, long: false }, ['Transcribe:current', 'Command:next']],
  ] as const)('%s', (_name, input, expected) => expect(labels(progressSteps(input))).toEqual(expected));
});

describe('product mark', () => {
  it('centres seven bars on one line, four units apart, in a 26.5 by 20 box', () => {
    expect(markBars).toHaveLength(7);
    for (const bar of markBars) {
      expect(bar.y + bar.height / 2).toBeCloseTo(10);
      expect(bar.x + bar.width).toBeLessThanOrEqual(MARK_VIEWBOX.width);
      expect(bar.y).toBeGreaterThanOrEqual(0);
      expect(bar.y + bar.height).toBeLessThanOrEqual(MARK_VIEWBOX.height);
    }
    expect(markBars.map((b) => b.x)).toEqual([0, 4, 8, 12, 16, 20, 24]);
    expect(markBars[2]).toEqual({ x: 8, y: 1, width: 2.5, height: 18, radius: 1.25 });
    expect(markBars[0]?.height).toBeCloseTo(6.84);
    expect(markSize()).toEqual({ width: 18 * 1.1, height: 18 });
    expect(markSize(40)).toEqual({ width: 44, height: 40 });
  });
});

describe('ClipboardStatus', () => {
  it('keeps the status of a second copy for its full duration', async () => {
    const clock = new FakeClock();
    const written: string[] = [];
    const status = new ClipboardStatus(async (t) => void written.push(t), clock);
    await expect(status.copy('one')).resolves.toBe(true);
    await clock.advance(1000);
    await status.copy('two', 'raw');
    await clock.advance(1000);
    expect(status.get()).toEqual({ copied: 'raw', message: 'Copied' });
    await clock.advance(600);
    expect(status.get()).toEqual({ copied: '', message: '' });
    expect(written).toEqual(['one', 'two']);
  });

  it('fails an empty text without touching the clipboard, and says when the clipboard refuses', async () => {
    const clock = new FakeClock();
    let calls = 0;
    const status = new ClipboardStatus(async () => {
      calls++;
      throw new Error('denied');
    }, clock);
    await expect(status.copy('')).resolves.toBe(false);
    expect(calls).toBe(0);
    await expect(status.copy('x')).resolves.toBe(false);
    expect(status.get()).toEqual({ copied: '', message: CLIPBOARD_UNAVAILABLE });
    status.cancel();
    await clock.advance(5000);
    expect(status.get().message).toBe(CLIPBOARD_UNAVAILABLE);
  });
});

describe('trapTarget', () => {
  it.each([
    ['Tab on the last wraps to the first', 3, 2, false, 0],
    ['Shift+Tab on the first wraps to the last', 3, 0, true, 2],
    ['Tab from outside goes to the first', 3, -1, false, 0],
    ['Shift+Tab from outside goes to the first', 3, -1, true, 0],
    ['Tab in the middle moves as usual', 3, 1, false, null],
    ['nothing focusable: the press moves as usual', 0, -1, false, null],
  ] as const)('%s', (_name, count, current, shift, target) => expect(trapTarget(count, current, shift)).toBe(target));
});
