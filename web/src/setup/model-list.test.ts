import { describe, expect, it } from 'vitest';
import { INSTALLED, model } from './fixtures';
import { DEFAULT_FILTERS, downloadPercent, listGroups, type ListFilters } from './model-list';

const MODELS = [
  model('whisper-base-q5-1', 59_707_625, ['en', 'he', 'mixed'], { display_name: 'Whisper base', metadata: { family: 'base', precision: 'q5_1', attribution: '' } }),
  model('whisper-base', 147_951_465, ['en', 'he', 'mixed'], { display_name: 'Whisper base' }),
  model('whisper-medium-en-q8-0', 823_382_461, ['en'], { display_name: 'Whisper medium.en', metadata: { family: 'medium', precision: 'q8_0', attribution: '' } }),
  model('ivrit-turbo', 1_624_555_275, ['he'], { display_name: 'ivrit.ai Whisper large-v3-turbo', metadata: { family: 'turbo', precision: 'f16', attribution: '' } }),
];

const ids = (list: { id: string }[]) => list.map((m) => m.id);

describe('model list filters', () => {
  it.each<[string, Partial<ListFilters>, 'en' | 'he', string[]]>([
    ['the shown language only, largest first', {}, 'he', ['ivrit-turbo', 'whisper-base', 'whisper-base-q5-1']],
    ['every language when the language filter is off', { supportedOnly: false }, 'he', ['ivrit-turbo', 'whisper-medium-en-q8-0', 'whisper-base', 'whisper-base-q5-1']],
    ['precision begins with the filter; no metadata counts as f16', { precision: 'f16' }, 'he', ['ivrit-turbo', 'whisper-base']],
    ['compressed Q5', { precision: 'q5' }, 'en', ['whisper-base-q5-1']],
    ['every search word must occur, in any case', { search: '  WHISPER   base ' }, 'en', ['whisper-base', 'whisper-base-q5-1']],
    ['the family is searched', { search: 'medium' }, 'en', ['whisper-medium-en-q8-0']],
    ['the formatted size is searched', { search: '59.7 mb' }, 'en', ['whisper-base-q5-1']],
    ['no match', { search: 'parakeet' }, 'en', []],
  ])('%s', (_name, filters, language, expected) => {
    const groups = listGroups(MODELS, { ...DEFAULT_FILTERS, ...filters }, language, null, null);
    expect(ids([...groups.installed, ...groups.available])).toEqual(expected);
  });

  it('puts the recommended model first, in its group', () => {
    const groups = listGroups(MODELS, DEFAULT_FILTERS, 'en', 'whisper-base-q5-1', null);
    expect(ids(groups.available)).toEqual(['whisper-base-q5-1', 'whisper-medium-en-q8-0', 'whisper-base']);
  });

  it('groups weights on disk, downloading and verifying as installed', () => {
    const models = [
      { ...MODELS[0]!, weights: INSTALLED },
      { ...MODELS[1]!, weights: { state: 'downloading', downloaded_bytes: 1, total_bytes: null } as const },
      { ...MODELS[2]!, weights: { state: 'verifying', bytes: 1 } as const },
      { ...MODELS[3]!, weights: { state: 'failed', error: 'checksum_mismatch' } as const },
    ];
    const groups = listGroups(models, { ...DEFAULT_FILTERS, supportedOnly: false }, 'en', null, null);
    expect([ids(groups.installed), ids(groups.available)]).toEqual([['whisper-medium-en-q8-0', 'whisper-base', 'whisper-base-q5-1'], ['ivrit-turbo']]);
  });

  const installedBase = [{ ...MODELS[0]!, weights: INSTALLED }, ...MODELS.slice(1)];
  it.each<[string, typeof MODELS, Partial<ListFilters>, boolean | null, boolean]>([
    ['nothing installed opens it', MODELS, {}, null, true],
    ['an installed model keeps it closed', installedBase, {}, null, false],
    ['a search opens it', installedBase, { search: 'base' }, null, true],
    ['a precision filter opens it', installedBase, { precision: 'q8' }, null, true],
    ['the language filter alone does not', installedBase, { supportedOnly: false }, null, false],
    ['the user closing it wins over a filter', installedBase, { search: 'base' }, false, false],
    ['the user opening it wins', installedBase, {}, true, true],
  ])('"Available to download": %s', (_name, models, filters, toggled, open) => {
    expect(listGroups(models, { ...DEFAULT_FILTERS, ...filters }, 'en', null, toggled).availableOpen).toBe(open);
  });

  it.each([
    [{ state: 'downloading', downloaded_bytes: 287_020_597, total_bytes: 574_041_195 }, 50],
    [{ state: 'downloading', downloaded_bytes: 600, total_bytes: 500 }, 100],
    [{ state: 'downloading', downloaded_bytes: 10, total_bytes: null }, null],
    [{ state: 'verifying', bytes: 5 }, null],
  ] as const)('progress of %o is %s', (weights, percent) => {
    expect(downloadPercent(model('m', 1, ['en'], { weights }))).toBe(percent);
  });
});
