import { beforeAll, describe, expect, it } from 'vitest';
import { job, mode, recording, row } from './fixtures';
import {
  dayGroups,
  dayLabel,
  deliverySummary,
  emptyMessage,
  filterChips,
  needsAttention,
  pendingText,
  polishingNote,
  rowInterrupted,
  rowNotTranscribed,
  rowText,
  statusLine,
  visibleRows,
  workingStatus,
} from './history';

// Day arithmetic is in local time; a zone with a daylight-saving change pins it down.
beforeAll(() => {
  process.env.TZ = 'Europe/Berlin';
});

const at = (iso: string) => new Date(iso).getTime();

describe('row texts', () => {
  const done = job('j2', 'succeeded', { raw: 'what I said', created: 2 });
  it.each([
    ['the processed text first', row({ recording: recording('r', 0), job: done, successfulJob: done, mode: mode('succeeded', { text: 'What I said.' }) }), 'What I said.'],
    ['the corrected text where no mode made one', row({ recording: recording('r', 0), job: done, successfulJob: done, mode: mode('none', { corrected: 'What I said, corrected' }) }), 'What I said, corrected'],
    ['the corrected text beside a failed mode', row({ recording: recording('r', 0), job: done, successfulJob: done, mode: mode('failed', { corrected: 'What I said, corrected' }) }), 'What I said, corrected'],
    ['else the successful raw text', row({ recording: recording('r', 0), job: job('j3', 'failed', { created: 3 }), successfulJob: done }), 'what I said'],
    ['nothing without a success', row({ recording: recording('r', 0), job: job('j3', 'failed') }), ''],
  ])('%s', (_name, r, text) => {
    expect(rowText(r)).toBe(text);
  });

  it.each([
    ['polishing', row({ recording: recording('r', 0), job: done, working: true, mode: mode('pending', { name: 'Email' }) }), 'Email polishing…'],
    ['polishing, unnamed', row({ recording: recording('r', 0), job: done, working: true, mode: mode('pending', { name: '' }) }), 'Mode polishing…'],
    ['pasting', row({ recording: recording('r', 0), job: done, working: true, mode: mode('none') }), 'Pasting…'],
    ['uploading', row({ recording: recording('r', 0), working: true, uploadProgress: 'Uploading 40%…' }), 'Uploading 40%…'],
    ['queued', row({ recording: recording('r', 0), job: job('q', 'queued'), working: true }), 'Transcription queued…'],
    ['failed', row({ recording: recording('r', 0), job: job('f', 'failed') }), 'Couldn’t transcribe — your audio is saved'],
    ['not transcribed', row({ recording: recording('r', 0) }), 'Saved audio, not transcribed yet'],
  ])('pending text while %s', (_name, r, text) => {
    expect(pendingText(r)).toBe(r.working ? workingStatus(r) : text);
    expect(pendingText(r)).toBe(text);
  });

  it.each([
    [undefined, null],
    [{ pasted: true, app: 'gedit' }, 'Pasted into gedit'],
    [{ pasted: true, original_used: true }, 'Original pasted'],
    [{ copied: true, app: 'gedit' }, 'Copied only'],
    [{}, 'Not pasted'],
  ])('delivery summary of %j', (delivery, summary) => {
    expect(deliverySummary(row({ recording: recording('r', 0), mode: mode('succeeded', delivery === undefined ? {} : { delivery }) }))).toBe(summary);
  });

  it.each([
    ['polished and pasted', mode('succeeded', { text: 'Buy milk.', delivery: { pasted: true, app: 'gedit' } }), ['EN', 'Polished', 'Pasted into gedit']],
    // The polishing model did not answer: the reader says the original was used, and so does the row.
    ['the original used and pasted', mode('succeeded', { text: 'buy milk', originalUsed: true, delivery: { pasted: true, original_used: true, app: 'python3' } }), ['EN', 'Original pasted into python3']],
    ['a command', mode('succeeded', { text: 'Done.', kind: 'command' }), ['EN', 'Command']],
    ['a polish still running', mode('pending', { name: 'Email' }), ['EN', 'Email polishing… · showing what you said']],
  ])('status line of %s', (_name, m, parts) => {
    expect(statusLine(row({ recording: recording('r', 0), job: done, successfulJob: done, mode: m }), 'EN')).toEqual(parts);
  });

  it('notes a polish still running on a row that is not working', () => {
    expect(polishingNote(row({ recording: recording('r', 0), mode: mode('pending', { name: 'Email' }) }))).toBe('Email polishing… · showing what you said');
    expect(polishingNote(row({ recording: recording('r', 0), mode: mode('pending'), working: true }))).toBeNull();
  });
});

describe('filters and search', () => {
  const ok = job('ok', 'succeeded', { raw: 'buy milk' });
  const rows = [
    row({ recording: recording('polished', at('2026-03-10T09:05:00Z')), job: ok, successfulJob: ok, mode: mode('succeeded', { text: 'Buy milk.' }) }),
    row({ recording: recording('original', at('2026-03-10T09:06:00Z')), job: ok, successfulJob: ok, mode: mode('succeeded', { text: 'buy milk', originalUsed: true }) }),
    row({ recording: recording('failed', at('2026-03-10T10:00:00Z'), 'he'), job: job('f', 'failed') }),
    row({ recording: recording('interrupted', at('2026-03-10T11:00:00Z'), 'en', 'interrupted'), job: ok, successfulJob: ok, mode: mode('none') }),
    row({ recording: recording('fresh', at('2026-03-10T12:00:00Z'), 'mixed') }),
    row({ recording: recording('working', at('2026-03-10T13:00:00Z')), working: true }),
  ];
  const ids = (rs: readonly { recording: { id: string } }[]) => rs.map((r) => r.recording.id);

  it.each([
    ['all', ['polished', 'original', 'failed', 'interrupted', 'fresh', 'working']],
    ['attention', ['failed', 'fresh']],
    ['polished', ['polished']],
    ['hebrew', ['failed', 'fresh']],
  ] as const)('filter %s', (filter, wanted) => {
    expect(ids(visibleRows(rows, filter, ''))).toEqual(wanted);
  });

  it.each([
    ['processed text, any case', 'BUY MILK.', ['polished']],
    ['raw text', 'buy milk', ['polished', 'original', 'interrupted']],
    ['blank search', '   ', ['polished', 'original', 'failed', 'interrupted', 'fresh', 'working']],
    ['time of day as the locale writes it', '10:06', ['original']],
    ['nothing', 'bread', []],
  ] as const)('search by %s', (_name, search, wanted) => {
    expect(ids(visibleRows(rows, 'all', search, 'en-GB'))).toEqual(wanted);
  });

  it('shows the chips that apply, and the current one always', () => {
    expect(filterChips(rows, 'all')).toEqual(['all', 'attention', 'polished', 'hebrew']);
    const english = rows.filter((r) => r.recording.language === 'en' && r.recording.id !== 'polished');
    expect(filterChips(english, 'all')).toEqual(['all', 'attention']);
    expect(filterChips(english, 'polished')).toEqual(['all', 'attention', 'polished']);
    expect(filterChips([], 'polished')).toEqual([]);
    expect(rows.filter(needsAttention)).toHaveLength(2);
  });

  // The text of a recording cut short may miss its end, so it says so once transcribed too; only
  // the attention count lets it go.
  it.each([
    ['an interrupted recording not transcribed yet', true, row({ recording: recording('r', 0, 'en', 'interrupted') })],
    ['an interrupted recording once transcribed', false, row({ recording: recording('r', 0, 'en', 'interrupted'), job: ok, successfulJob: ok })],
    ['an interrupted recording whose transcription failed', true, row({ recording: recording('r', 0, 'en', 'interrupted'), job: job('f', 'failed') })],
  ])('%s: shows as interrupted, needs attention %s', (_name, wanted, r) => {
    expect(needsAttention(r)).toBe(wanted);
    expect(rowInterrupted(r)).toBe(true);
  });

  it.each([
    ['while an Undo can keep it', 'undo'],
    ['after its undo time', 'deleting'],
  ] as const)('a recording being discarded %s is neither saved audio to transcribe nor news', (_name, discard) => {
    const r = row({ recording: recording('r', 0), discard });
    expect(pendingText(r)).toBe('Dictation discarded');
    expect(needsAttention(r)).toBe(false);
    expect(rowNotTranscribed(r)).toBe(false);
  });

  it.each([
    ['all', 'milk', 'No saved dictation contains “milk”.'],
    ['attention', '', 'Every dictation was transcribed. Nothing needs attention.'],
    ['polished', '', 'No dictation matches this filter.'],
  ] as const)('empty message for %s / %j', (filter, search, message) => {
    expect(emptyMessage(filter, search)).toBe(message);
  });
});

describe('day groups', () => {
  it('a dictation at 23:59 reads Yesterday when the list is rendered after midnight', () => {
    const late = at('2026-06-01T21:59:00Z'); // 23:59 in Berlin
    expect(dayLabel(late, at('2026-06-01T21:59:30Z'))).toBe('Today');
    expect(dayLabel(late, at('2026-06-01T22:00:30Z'))).toBe('Yesterday');
  });

  it('counts days across a daylight-saving change as whole days', () => {
    // Clocks went forward on 29 March 2026: that day has 23 hours.
    const before = at('2026-03-28T23:30:00Z'); // 00:30 on the 29th, Berlin
    expect(dayLabel(before, at('2026-03-29T22:30:00Z'))).toBe('Yesterday');
    // Clocks go back on 25 October 2026: that day has 25 hours.
    expect(dayLabel(at('2026-10-24T22:30:00Z'), at('2026-10-25T23:30:00Z'))).toBe('Yesterday');
    expect(dayLabel(at('2026-03-27T12:00:00Z'), at('2026-03-29T12:00:00Z'), 'en-GB')).toBe('Fri 27 Mar');
  });

  it('groups in order with counts', () => {
    const now = at('2026-03-10T15:00:00Z');
    const rows = [
      row({ recording: recording('a', at('2026-03-10T14:00:00Z')) }),
      row({ recording: recording('b', at('2026-03-10T08:00:00Z')) }),
      row({ recording: recording('c', at('2026-03-09T22:00:00Z')) }),
      row({ recording: recording('d', at('2026-03-05T10:00:00Z')) }),
    ];
    expect(dayGroups(rows, now, 'en-GB').map((g) => [g.heading, g.rows.map((r) => r.recording.id)])).toEqual([
      ['Today · 2', ['a', 'b']],
      ['Yesterday · 1', ['c']],
      ['Thu 5 Mar · 1', ['d']],
    ]);
  });
});
