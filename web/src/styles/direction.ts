// The root's language and writing direction, from the interface language (Hebrew reads right to
// left). Elements that hold user text set their own direction from their content.

const RIGHT_TO_LEFT = new Set(['he', 'ar', 'fa', 'ur', 'yi']);

export function directionOf(language: string): 'rtl' | 'ltr' {
  return RIGHT_TO_LEFT.has(language.toLowerCase().split('-')[0] ?? '') ? 'rtl' : 'ltr';
}

export function setInterfaceLanguage(language: string, doc: Document = document): void {
  doc.documentElement.setAttribute('lang', language);
  doc.documentElement.setAttribute('dir', directionOf(language));
}
