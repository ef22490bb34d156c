// The line icons the native side may name for a row, each in a 24-unit square, stroked in the
// current colour. A name not in this table draws no glyph.

export type Shape = readonly [tag: 'path' | 'circle' | 'rect', attributes: Readonly<Record<string, string>>];

const path = (d: string): Shape => ['path', { d }];
const circle = (cx: number, cy: number, r: number): Shape => ['circle', { cx: `${cx}`, cy: `${cy}`, r: `${r}` }];
const rect = (x: number, y: number, width: number, height: number, rx: number): Shape => [
  'rect',
  { x: `${x}`, y: `${y}`, width: `${width}`, height: `${height}`, rx: `${rx}` },
];

export const ICONS: ReadonlyMap<string, readonly Shape[]> = new Map<string, readonly Shape[]>([
  ['mic', [rect(9, 2, 6, 12, 3), path('M5 10v1a7 7 0 0 0 14 0v-1'), path('M12 18v4')]],
  ['stop', [rect(5, 5, 14, 14, 2)]],
  ['trash', [path('M4 6h16'), path('M9 6V4h6v2'), path('M6 6l1 14h10l1-14'), path('M10 10v6'), path('M14 10v6')]],
  ['copy', [rect(8, 8, 12, 12, 2), path('M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2')]],
  ['quote', [path('M17 6H3'), path('M21 12H8'), path('M21 18H8'), path('M3 12v6')]],
  ['text', [path('M6 2h8l4 4v16H6z'), path('M14 2v4h4'), path('M9 13h6'), path('M9 17h6')]],
  ['globe', [circle(12, 12, 10), path('M2 12h20'), path('M12 2a15 15 0 0 1 0 20a15 15 0 0 1 0-20')]],
  ['wand', [path('M3 21l12-12'), path('M17 3v4'), path('M15 5h4'), path('M20 9v2'), path('M19 10h2'), path('M13 7l4 4')]],
  [
    'sparkles',
    [path('M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z'), path('M19 3v4'), path('M17 5h4'), path('M5 17v4'), path('M3 19h4')],
  ],
  [
    'preferences',
    [path('M4 6h3'), path('M11 6h9'), path('M4 12h9'), path('M17 12h3'), path('M4 18h1'), path('M9 18h11'), circle(9, 6, 2), circle(15, 12, 2), circle(7, 18, 2)],
  ],
  [
    'general',
    [path('M6 4v3'), path('M6 11v9'), path('M12 4v9'), path('M12 17v3'), path('M18 4v1'), path('M18 9v11'), circle(6, 9, 2), circle(12, 15, 2), circle(18, 7, 2)],
  ],
  [
    'settings',
    [
      circle(12, 12, 3),
      circle(12, 12, 7),
      path('M12 2v3'),
      path('M12 19v3'),
      path('M2 12h3'),
      path('M19 12h3'),
      path('M4.9 4.9L7 7'),
      path('M17 17l2.1 2.1'),
      path('M4.9 19.1L7 17'),
      path('M17 7l2.1-2.1'),
    ],
  ],
  ['power', [path('M12 2v10'), path('M18.4 6.6a9 9 0 1 1-12.8 0')]],
  ['check', [path('M20 6L9 17l-5-5')]],
  ['chevron', [path('M9 18l6-6-6-6')]],
  ['back', [path('M15 18l-6-6 6-6')]],
  ['key', [circle(7.5, 15.5, 5.5), path('M11.5 11.5L21 2'), path('M17 6l3 3'), path('M15 8l2 2')]],
  ['folder', [path('M4 20h14l3-8H7l-3 8z'), path('M4 20V5a1 1 0 0 1 1-1h5l2 2h6a1 1 0 0 1 1 1v5')]],
  ['window', [rect(3, 4, 18, 16, 2), path('M3 9h18')]],
  ['engine', [path('M2 10v3'), path('M6 6v11'), path('M10 3v18'), path('M14 8v7'), path('M18 5v13'), path('M22 10v3')]],
  ['keyboard', [rect(2, 5, 20, 14, 2), path('M6 9h.01'), path('M10 9h.01'), path('M14 9h.01'), path('M18 9h.01'), path('M7 15h10')]],
  ['panel', [rect(3, 3, 18, 18, 2), rect(7, 13, 10, 4, 1)]],
  [
    'palette',
    [
      path('M12 22a10 10 0 1 1 10-10c0 2.8-2.2 4-4 4h-2a2 2 0 0 0-1.5 3.3A2 2 0 0 1 12 22z'),
      circle(7.5, 10.5, 1),
      circle(10.5, 6.5, 1),
      circle(15.5, 7.5, 1),
    ],
  ],
  ['user', [circle(12, 8, 4), path('M4 21a8 8 0 0 1 16 0')]],
  ['shield', [path('M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z'), path('M9 12l2 2 4-4')]],
  ['info', [circle(12, 12, 10), path('M12 16v-4'), path('M12 8h.01')]],
  ['alert', [circle(12, 12, 10), path('M12 8v4'), path('M12 16h.01')]],
  ['loader', [path('M21 12a9 9 0 1 1-6.2-8.6')]],
  ['hourglass', [path('M6 2h12'), path('M6 22h12'), path('M7 2v4l5 6 5-6V2'), path('M7 22v-4l5-6 5 6v4')]],
]);
