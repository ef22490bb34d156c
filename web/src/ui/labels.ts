// Labels the screens share: languages, text direction, where a model runs and model names. Pure.
import { pageCatalog, type LanguageCatalog } from '../catalog/catalog';
import { platformWords } from '../platform/words';

export function languageLabel(language: string): string {
  if (language === 'he') return 'עברית';
  if (language === 'mixed') return 'English + עברית';
  return 'English';
}

export function languageCode(language: string): string {
  if (language === 'he') return 'HE';
  if (language === 'mixed') return 'MIX';
  return 'EN';
}

export function textDirection(language: string): 'ltr' | 'rtl' | 'auto' {
  if (language === 'he') return 'rtl';
  if (language === 'mixed') return 'auto';
  return 'ltr';
}

export function placeLabel(): string {
  return platformWords.onThisMachine;
}

// A local speech model's display name from the page's catalogue, else its id.
export function modelName(id: string, catalog: LanguageCatalog = pageCatalog): string {
  const row = catalog.models.find((m) => m.selection.provider === 'local' && m.selection.model === id);
  return row?.display_name ?? id;
}

const TURBO = 'Whisper large-v3-turbo';

export function shortModelName(name: string): string {
  if (name.startsWith(TURBO)) return `Whisper turbo${name.slice(TURBO.length)}`;
  // The Hebrew fine-tune's name is its organisation's name before the same beginning.
  const org = /^(\S+) Whisper large-v3-turbo/.exec(name);
  if (org) return `${org[1]} turbo${name.slice(org[0].length)}`;
  return name;
}

const NUMBER = /^\d+(\.\d+)?$/;

export function textModelName(id: string): string {
  const rest = id.slice(id.lastIndexOf('/') + 1);
  if (rest.toLowerCase().startsWith('gpt-')) {
    const after = rest.slice(4);
    const version = /^[A-Za-z0-9_.]*/.exec(after)?.[0] ?? '';
    return `GPT-${version}${after.slice(version.length).replaceAll('-', ' ')}`;
  }
  const parts: string[] = [];
  for (const part of rest.split('-')) {
    const previous = parts.at(-1);
    if (/^\d+$/.test(part) && previous !== undefined && NUMBER.test(previous)) {
      parts[parts.length - 1] = `${previous}.${part}`;
    } else if (/^[a-z]/.test(part)) {
      parts.push(part.charAt(0).toUpperCase() + part.slice(1));
    } else {
      parts.push(part);
    }
  }
  return parts.join(' ');
}
