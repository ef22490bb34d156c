import { describe, expect, it } from 'vitest';
import { noticeGroups, readNotices } from './model';

describe('notices index', () => {
  it('orders the known groups first, then the others as they appear, leaving out empty ones', () => {
    const entries = readNotices([
      { group: 'Fonts', title: 'Inter', kind: 'license', path: 'fonts/inter.txt' },
      { group: 'Application', title: 'React', kind: 'license', path: 'app/react.txt' },
      { group: 'Speech and text runtime', title: 'llama.cpp', kind: 'source', path: 'runtime/llama' },
      { group: 'Icons', title: 'Lucide', kind: 'license', path: 'icons/lucide.txt' },
      { group: 'Fonts', title: 'Assistant', kind: 'license', path: 'fonts/assistant.txt' },
      { group: 'Broken' },
      'not an entry',
    ]);
    expect(noticeGroups(entries).map((g) => [g.group, g.entries.map((e) => e.title)])).toEqual([
      ['Application', ['React']],
      ['Speech and text runtime', ['llama.cpp']],
      ['Fonts', ['Inter', 'Assistant']],
      ['Icons', ['Lucide']],
    ]);
    expect(readNotices({ entries: [] })).toEqual([]);
  });
});
