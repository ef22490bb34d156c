import { describe, expect, it } from 'vitest';
import { menuKeyTarget, placeMenu, textFieldItems } from './menu';
import { addressWith, enumValue, enumWritten, textValue } from './query';

describe('placeMenu', () => {
  const view = { width: 800, height: 600 };
  const size = { width: 200, height: 150 };
  it.each([
    ['opens right and down from the pointer', { x: 100, y: 100 }, size, 'ltr', { x: 100, y: 100 }],
    ['opens up and left near the bottom-right corner', { x: 780, y: 590 }, size, 'ltr', { x: 580, y: 440 }],
    ['opens to the left of the pointer in rtl', { x: 500, y: 100 }, size, 'rtl', { x: 300, y: 100 }],
    ['keeps an rtl menu off the left margin', { x: 50, y: 100 }, size, 'rtl', { x: 8, y: 100 }],
    ['puts a menu wider than the window at the left margin', { x: 300, y: 100 }, { width: 900, height: 100 }, 'ltr', { x: 8, y: 100 }],
    ['keeps a tall menu below the top margin', { x: 100, y: 100 }, { width: 100, height: 700 }, 'ltr', { x: 100, y: 8 }],
  ] as const)('%s', (_name, at, menu, dir, expected) => expect(placeMenu(at, menu, view, dir)).toEqual(expected));
});

describe('menu keys', () => {
  it.each([
    ['ArrowDown', 2, 3, 0],
    ['ArrowDown', -1, 3, 0],
    ['ArrowUp', 0, 3, 2],
    ['ArrowUp', -1, 3, 2],
    ['ArrowUp', 2, 3, 1],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['a', 0, 3, null],
  ] as const)('%s from %s of %s goes to %s', (key, from, count, to) => expect(menuKeyTarget(key, from, count)).toBe(to));
});

describe('text-field menu', () => {
  const disabled = (state: Parameters<typeof textFieldItems>[0]) => textFieldItems(state).filter((i) => i.disabled).map((i) => i.label);
  it.each([
    ['a read-only field with nothing selected', { selected: false, readOnly: true, disabled: false, empty: false }, ['Cut', 'Copy', 'Paste']],
    ['a read-only field with a selection', { selected: true, readOnly: true, disabled: false, empty: false }, ['Cut', 'Paste']],
    ['an empty editable field', { selected: false, readOnly: false, disabled: false, empty: true }, ['Cut', 'Copy', 'Select all']],
    ['an editable field with a selection', { selected: true, readOnly: false, disabled: false, empty: false }, []],
  ] as const)('%s', (_name, state, expected) => expect(disabled(state)).toEqual(expected));
  it('gives every item its key hint', () => {
    expect(textFieldItems({ selected: true, readOnly: false, disabled: false, empty: false }).map((i) => i.hint)).toEqual(['Ctrl+X', 'Ctrl+C', 'Ctrl+V', 'Ctrl+A']);
  });
});

describe('query routing', () => {
  const at = { pathname: '/index.html', search: '?tab=statistics&q=hi', hash: '#top' };
  it.each([
    ['removes a key set to null', 'tab', null, '/index.html?q=hi#top'],
    ['writes a value', 'settings', 'engine', '/index.html?tab=statistics&q=hi&settings=engine#top'],
    ['replaces a value', 'q', 'a b', '/index.html?tab=statistics&q=a+b#top'],
  ] as const)('%s', (_name, key, value, address) => expect(addressWith(at, key, value)).toBe(address));

  it('writes tab home as no key at all', () => {
    expect(enumWritten('home', 'home')).toBeNull();
    expect(enumWritten('dictionary', 'home')).toBe('dictionary');
    expect(addressWith({ pathname: '/', search: '?tab=statistics', hash: '' }, 'tab', enumWritten('home', 'home'))).toBe('/');
  });

  it('leaves no "?" behind when the query empties', () => {
    expect(addressWith({ pathname: '/', search: '?tab=dictionary', hash: '' }, 'tab', null)).toBe('/');
  });

  it.each([
    ['?tab=statistics', 'statistics'],
    ['?tab=settings', 'home'],
    ['', 'home'],
    ['?tab=Home', 'home'],
  ] as const)('reads %j as tab %s', (search, tab) => expect(enumValue(search, 'tab', ['home', 'statistics', 'dictionary'], 'home')).toBe(tab));

  it('reads text as given, absent as null', () => {
    expect(textValue('?q=%D7%A9%D7%9C%D7%95%D7%9D', 'q')).toBe('שלום');
    expect(textValue('?x=1', 'q')).toBeNull();
  });
});
