import { describe, expect, it } from 'vitest';
import { JsonFraction, parseStrictJson } from './strict';

describe('parseStrictJson', () => {
  it.each([
    ['repeated key in a nested object', '{"a":{"b":1,"b":2}}', /repeated key/],
    ['byte order mark', '\uFEFF{}', /unexpected character/],
    ['unpaired high surrogate escape', '"\\ud800x"', /unpaired surrogate/],
    ['lone low surrogate escape', '"\\udc00"', /unpaired surrogate/],
    ['leading zero', '01', /unexpected text/],
    ['NUL after the value', '{}\u0000', /unexpected text/],
    ['raw control character in a string', '"a\nb"', /control character/],
    ['nesting of 129', '['.repeat(129) + ']'.repeat(129), /nesting too deep/],
  ])('refuses %s', (_name, text, error) => {
    const result = parseStrictJson(text);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error).toMatch(error);
  });

  it('tells integer tokens from fraction and exponent tokens', () => {
    const result = parseStrictJson('[1, 1.0, 1e0, -0, 12345678901234567890]');
    expect(result).toEqual({ ok: true, value: [1, new JsonFraction(1), new JsonFraction(1), -0, 12345678901234567890] });
  });

  it('keeps "__proto__" as an ordinary key', () => {
    const result = parseStrictJson('{"__proto__":{"polluted":true}}');
    expect(result.ok && Object.keys(result.value as object)).toEqual(['__proto__']);
    expect(({} as { polluted?: boolean }).polluted).toBeUndefined();
  });

  it('reads escapes and a surrogate pair', () => {
    expect(parseStrictJson('"\\u05e9\\ud83d\\ude00\\n\\/"')).toEqual({ ok: true, value: 'ש😀\n/' });
  });

  it('accepts nesting of 128', () => {
    expect(parseStrictJson('['.repeat(128) + ']'.repeat(128)).ok).toBe(true);
  });
});
