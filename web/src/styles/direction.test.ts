import { describe, expect, it } from 'vitest';
import { directionOf } from './direction';

describe('directionOf', () => {
  it.each([
    ['he', 'rtl'],
    ['he-IL', 'rtl'],
    ['HE', 'rtl'],
    ['en', 'ltr'],
    ['', 'ltr'],
  ] as const)('%j reads %s', (language, direction) => expect(directionOf(language)).toBe(direction));
});
