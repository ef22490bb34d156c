import { describe, expect, it } from 'vitest';
import { profile, settings } from './fixtures';
import { exportText, importSize, importText, INVALID_PROFILES, NOT_AN_EXPORT, TOO_LARGE } from './portable';

const ids = () => {
  let n = 0;
  return () => `new-${++n}`;
};
const file = (profiles: unknown[]) => JSON.stringify({ api_version: '1', data: { revision: 3, active: 'super', profiles } });
// A file padded with spaces to an exact byte size; JSON ignores the padding.
const padded = (bytes: number) => {
  const text = file([profile()]);
  return text + ' '.repeat(bytes - new TextEncoder().encode(text).length);
};
const without = (key: string) => {
  const p: Record<string, unknown> = { ...profile() };
  delete p[key];
  return p;
};

describe('import', () => {
  const draft = settings([profile({ id: 'regular', kind: 'regular', name: 'Regular' })]);

  it.each([
    ['exactly 256 KiB', padded(262_144), null],
    ['one byte more', padded(262_145), TOO_LARGE],
    ['not an export', JSON.stringify({ api_version: '2', data: { profiles: [] } }), NOT_AN_EXPORT],
    ['profiles not a list', JSON.stringify({ api_version: '1', data: { profiles: {} } }), NOT_AN_EXPORT],
    ['text_model missing', file([without('text_model')]), INVALID_PROFILES],
    ['text_model null', file([profile({ text_model: null })]), null],
    ['a local fallback', file([profile({ fallback_model: { provider: 'local', model: 'q' } })]), INVALID_PROFILES],
    ['an unknown rewrite', file([profile({ formatting: { ...profile().formatting, rewrite: 'poetic' } })]), INVALID_PROFILES],
    ['a context flag that is not a boolean', file([profile({ context: { selected_text: 1, application: false, clipboard: false } as never })]), INVALID_PROFILES],
    ['formatting absent', file([without('formatting')]), null],
    ['more than 100 profiles in all', file(Array.from({ length: 100 }, () => profile())), INVALID_PROFILES],
    ['100 profiles in all', file(Array.from({ length: 99 }, () => profile())), null],
  ])('%s', (_, text, error) => {
    const outcome = importText(draft, text, ids());
    expect(outcome.ok ? null : outcome.error).toBe(error);
    if (!outcome.ok) expect(outcome).toEqual({ ok: false, error });
  });

  it('refuses by size before reading', () => {
    expect(importSize(262_144)).toBeNull();
    expect(importSize(262_145)).toBe(TOO_LARGE);
  });

  it('shows the parser message for broken JSON', () => {
    const outcome = importText(draft, '{"api_version":', ids());
    expect(outcome.ok).toBe(false);
    if (!outcome.ok) expect(outcome.error).toMatch(/JSON/);
  });

  it('adds an exported draft as copies with new ids, revision 1, no shortcut and no speculative processing', () => {
    const dirty = settings([profile({ id: 'super', revision: 4, shortcut: 'Ctrl+Alt+P', process_while_speaking: true, instructions: 'Unsaved edit.' })]);
    const outcome = importText(dirty, exportText(dirty), ids());
    expect(outcome.ok).toBe(true);
    if (!outcome.ok) return;
    expect(outcome.draft.profiles).toHaveLength(2);
    expect(outcome.draft.profiles[1]).toMatchObject({ id: 'new-1', revision: 1, shortcut: null, process_while_speaking: false, instructions: 'Unsaved edit.' });
    expect(outcome.draft.profiles[0]).toEqual(dirty.profiles[0]);
  });

  it('exports the draft wrapped and indented by two spaces', () => {
    expect(exportText(draft).startsWith('{\n  "api_version": "1",\n  "data": {\n    "revision": 1,')).toBe(true);
  });
});
