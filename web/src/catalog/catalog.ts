// The page's language and speech model catalogue. The page does not keep a copy: the build reads
// the native side's two catalogue documents (the language presets with the capability rows, and
// the local speech model catalogue), so both sides always carry the same entries.

import languageDocument from '../../../apps/api/language/catalog.json';
import localModelDocument from '../../../apps/api/desktop_settings/catalog.json';
import { buildPageCatalog, type LanguageCatalog } from './build';

export * from './build';

export const pageCatalog: LanguageCatalog = buildPageCatalog(languageDocument, localModelDocument);
