// Home's history list over 10,000 saved dictations: building the row records from the recordings
// and saved attempts, and the list's first render (row records included) to markup. The browser's
// layout and paint come on top. React's own build follows NODE_ENV: run it as
// `NODE_ENV=production npm run bench -- home` for the figures of the shipped pages.
import { createElement } from 'react';
import { renderToString } from 'react-dom/server';
import { largeHome } from '../src/home/fixtures';
import { HistoryList } from '../src/home/HistoryList';
import { buildRows, type RowInputs } from '../src/home/rows';
import type { Bench } from './measure';

function inputs(): RowInputs {
  const { recordings, saved } = largeHome(10_000, new Date(2026, 5, 30, 12).getTime());
  return { recordings, saved, working: () => false, modes: new Map(), uploadProgress: new Map() };
}

function firstRender(rowInputs: RowInputs): string {
  const rows = buildRows(new Map(), rowInputs);
  const ignore = () => {};
  return renderToString(
    createElement(HistoryList, {
      rows,
      selectedId: rows[0]?.recording.id ?? null,
      search: '',
      filter: 'all',
      loading: false,
      copiedId: '',
      copyMessage: '',
      freshId: null,
      searchRef: { current: null },
      onSelect: ignore,
      onSearch: ignore,
      onFilter: ignore,
      onCopy: ignore,
      onRetry: null,
      onMenu: ignore,
      onUndo: ignore,
    }),
  );
}

export const bench: Bench<RowInputs> = {
  name: 'Home over 10,000 saved dictations',
  runs: 20,
  prepare: inputs,
  cases: {
    'row records': (rowInputs) => void buildRows(new Map(), rowInputs),
    'first render of the list': (rowInputs) => void firstRender(rowInputs),
  },
};
