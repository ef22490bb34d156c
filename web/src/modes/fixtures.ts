// Profiles and catalogues for the modes tests and the browser fixtures.
import type { ModeProfile, ModeSettings } from './catalog';

export function profile(over: Partial<ModeProfile> = {}): ModeProfile {
  return {
    id: 'super',
    revision: 1,
    name: 'Super',
    kind: 'super',
    instructions: 'Polish it.',
    text_model: { provider: 'openai', model: 'gpt-4.1-mini' },
    context: { selected_text: false, application: false, clipboard: false },
    shortcut: null,
    formatting: { rewrite: 'polished', layout: 'automatic', lists: true, remove_fillers: true, self_corrections: true, spoken_punctuation: true },
    process_while_speaking: false,
    fast_processing: false,
    ...over,
  };
}

export const settings = (profiles: ModeProfile[], active = profiles[0]!.id): ModeSettings => ({ revision: 1, active, profiles });
