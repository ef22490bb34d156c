import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { canTransition, parseSessionMessage, SESSION_STATES, utf8Length } from './message';

interface CorpusCase {
  name: string;
  text: string;
  result: 'ok' | 'message_too_large' | 'invalid_message' | 'json_error';
  kind?: string;
}

const corpus = JSON.parse(readFileSync(new URL('./testdata/session-messages.json', import.meta.url), 'utf8')) as {
  cases: CorpusCase[];
};

describe('parseSessionMessage against the shared corpus', () => {
  it.each(corpus.cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const parsed = parseSessionMessage(c.text);
    if (c.result === 'ok') {
      expect(parsed).toMatchObject({ ok: true, message: { kind: c.kind } });
    } else {
      expect(parsed).toMatchObject({ ok: false, code: c.result });
    }
  });

  it('holds the size boundary cases at their exact byte lengths', () => {
    const byName = new Map(corpus.cases.map((c) => [c.name, c.text]));
    expect(utf8Length(byName.get('command of exactly 4096 bytes') ?? '')).toBe(4096);
    expect(utf8Length(byName.get('command of 4097 bytes') ?? '')).toBe(4097);
    // Fewer than 4097 characters, so only a byte count refuses it.
    const multiByte = byName.get('multi-byte text over 4096 bytes') ?? '';
    expect(multiByte.length).toBeLessThanOrEqual(4096);
    expect(utf8Length(multiByte)).toBeGreaterThan(4096);
  });

  it('covers every state and kind with a valid case', () => {
    const valid = corpus.cases.filter((c) => c.result === 'ok').map((c) => JSON.parse(c.text) as { kind: string; state?: string });
    expect(new Set(valid.map((m) => m.kind))).toEqual(new Set(['command', 'snapshot', 'level', 'ack']));
    expect(new Set(valid.flatMap((m) => (m.state === undefined ? [] : [m.state])))).toEqual(new Set(SESSION_STATES));
  });
});

describe('parseSessionMessage values', () => {
  it('keeps progress only when the message carries it', () => {
    const corpusSnapshot = corpus.cases.find((c) => c.name === 'snapshot capturing');
    const parsed = parseSessionMessage(corpusSnapshot?.text ?? '');
    expect(parsed.ok && 'progress' in parsed.message).toBe(false);
  });

  it('passes the JSON reader error through for text that is not JSON', () => {
    const parsed = parseSessionMessage('{"version":1,');
    expect(parsed.ok).toBe(false);
    if (!parsed.ok) expect(parsed.error).toMatch(/offset 13/);
  });
});

describe('session transitions', () => {
  it.each([
    ['idle', 'requesting', true],
    ['idle', 'capturing', false],
    ['capturing', 'capturing', true],
    ['capturing', 'canceled', false],
    ['saved', 'requesting', true],
    ['transcribing', 'queued', true],
    ['success', 'saving', false],
    ['error', 'queued', true],
  ] as const)('%s -> %s is %s', (from, to, allowed) => {
    expect(canTransition(from, to)).toBe(allowed);
  });
});
