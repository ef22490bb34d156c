import { describe, expect, it } from 'vitest';
import { barLabel, binarySize, consequence, keptLine, localMidnight, previewQuestion, usageParts, type From, type What } from './model';

describe('binary sizes', () => {
  it.each([
    [0, '0 KB'],
    [1, 'Under 1 KB'],
    [1023, 'Under 1 KB'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [102_399, '100.0 KB'],
    [102_400, '100 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [99.94 * 2 ** 20, '99.9 MB'],
    [250 * 2 ** 20 + 600_000, '251 MB'],
    [3.25 * 2 ** 30, '3.3 GB'],
    [150 * 2 ** 30, '150 GB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(binarySize(bytes)).toBe(text);
  });
});

describe('usage', () => {
  it('splits the history folder into recordings and the rest, adds the state, and keeps models apart', () => {
    const { parts, total } = usageParts({ data_bytes: 6 * 2 ** 20, audio_bytes: 4 * 2 ** 20, state_bytes: 2 ** 20, models_bytes: 13 * 2 ** 20, data_limit_bytes: 2 ** 30 });
    expect(parts.map((p) => [p.label, p.bytes, p.width])).toEqual([
      ['Recordings', 4 * 2 ** 20, 20],
      ['Transcripts and settings', 3 * 2 ** 20, 15],
      ['Downloaded models', 13 * 2 ** 20, 65],
    ]);
    expect(total).toBe(20 * 2 ** 20);
    expect(barLabel(parts)).toBe('Recordings 4.0 MB, Transcripts and settings 3.0 MB, Downloaded models 13.0 MB');
  });

  it('gives a part of a few bytes a sliver, an empty part nothing, and no widths for no total', () => {
    const { parts } = usageParts({ data_bytes: 12, audio_bytes: 0, state_bytes: 0, models_bytes: 10 * 2 ** 30, data_limit_bytes: 0 });
    expect(parts.map((p) => p.width).slice(0, 2)).toEqual([0, 0.6]);
    expect(parts[2]?.width).toBeCloseTo(100, 5);
    // Audio counted beyond the history folder (linked audio) never makes the rest negative.
    expect(usageParts({ data_bytes: 5, audio_bytes: 9, state_bytes: 0, models_bytes: 0, data_limit_bytes: 0 }).parts[1]?.bytes).toBe(0);
    expect(usageParts({ data_bytes: 0, audio_bytes: 0, state_bytes: 0, models_bytes: 0, data_limit_bytes: 0 }).parts.map((p) => p.width)).toEqual([0, 0, 0]);
  });

  it.each([
    [0, 'Recordings, transcripts, history and models. What takes the space is under Storage.'],
    [1, 'Recordings, transcripts, history and models. 1 dictation kept. What takes the space is under Storage.'],
    [7, 'Recordings, transcripts, history and models. 7 dictations kept. What takes the space is under Storage.'],
  ])('the card with %i recordings', (n, text) => {
    expect(keptLine(n)).toBe(text);
  });
});

describe('freeing space', () => {
  const AUDIO = 'Deletes the recorded audio %s. Transcripts, polished text and their history stay, so you can still read and copy them; that audio can no longer be played or transcribed again.';
  const HISTORY = 'Deletes the audio, transcripts and processing history %s. Local synced text copies go too, and history sync stops on this device; cloud copies stay in your account until you delete them in Account.';
  const TODAY = 'Today’s dictations stay, counted from midnight on this computer. ';
  const ALWAYS = 'Models, settings, the dictionary and provider keys always stay.';
  it.each([
    ['audio', 'before-today', `${AUDIO.replace('%s', 'from before today')} ${TODAY}${ALWAYS}`],
    ['audio', 'everything', `${AUDIO.replace('%s', 'from every dictation')} ${ALWAYS}`],
    ['history', 'before-today', `${HISTORY.replace('%s', 'from before today')} ${TODAY}${ALWAYS}`],
    ['history', 'everything', `${HISTORY.replace('%s', 'from every dictation')} ${ALWAYS}`],
  ])('%s from %s', (what, from, line) => {
    expect(consequence(what as What, from as From)).toBe(line);
  });

  const date = (ms: number) => `day ${ms}`;
  it.each([
    [{ recordings: 3, jobs: 5, history: false, before_ms: 1000 }, 'Delete the audio of 3 dictations from before day 1000?'],
    [{ recordings: 1, jobs: 1, history: false, before_ms: null }, 'Delete the audio of 1 dictation?'],
    [{ recordings: 2, jobs: 1, history: true, before_ms: 1000 }, 'Delete 2 dictations and 1 transcription attempt from before day 1000?'],
    [{ recordings: 1, jobs: 4, history: true, before_ms: null }, 'Delete 1 dictation and 4 transcription attempts?'],
    [{ recordings: 0, jobs: 0, history: true, before_ms: 1000 }, null],
  ])('the preview %j asks %s', (p, question) => {
    expect(previewQuestion({ id: 'x', ...p }, date)).toBe(question);
  });

  it('cuts at midnight of the local day', () => {
    const now = new Date(2026, 11, 16, 0, 30);
    expect(localMidnight(now)).toBe(new Date(2026, 11, 16).getTime());
    expect(localMidnight(new Date(2026, 11, 16, 23, 59, 59))).toBe(new Date(2026, 11, 16).getTime());
  });
});
