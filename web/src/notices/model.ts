// The licences page's index: the installed notices read from the native side, grouped in the
// order the page shows them. Pure.
import { isRecord } from '../bridge/api';

export interface NoticeEntry {
  group: string;
  title: string;
  kind: string;
  path: string;
}

export function readNotices(value: unknown): NoticeEntry[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).flatMap((e) =>
    typeof e.group === 'string' && typeof e.title === 'string' && typeof e.path === 'string'
      ? [{ group: e.group, title: e.title, kind: typeof e.kind === 'string' ? e.kind : '', path: e.path }]
      : [],
  );
}

const FIRST = ['Models', 'Application', 'Speech and text runtime'];

// "Models", "Application", "Speech and text runtime", then the other groups as they first appear;
// empty groups are left out.
export function noticeGroups(entries: readonly NoticeEntry[]): { group: string; entries: NoticeEntry[] }[] {
  const order = [...FIRST];
  for (const e of entries) if (!order.includes(e.group)) order.push(e.group);
  return order.map((group) => ({ group, entries: entries.filter((e) => e.group === group) })).filter((g) => g.entries.length > 0);
}
