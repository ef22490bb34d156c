// What enabling context sends where, for one profile. Shown by the modes editor and the
// processing panel, so both say the same thing.
import { PRODUCT_NAME } from '../bridge/product';

export interface ConsentProfile {
  kind: string;
  text_model: { provider: string; model: string } | null;
  fallback_model?: { provider: string; model: string } | null;
}

function destination(provider: string | null): string {
  if (provider === null) return 'the text provider you select';
  if (provider === 'local') return 'your configured local text server';
  if (provider === 'openrouter') return 'OpenRouter and the provider serving your selected model';
  return `${provider} cloud text processing`;
}

// Null for a regular profile, which sends nothing anywhere.
export function consentText(profile: ConsentProfile): string | null {
  if (profile.kind === 'regular') return null;
  let text = `Enabling context allows ${PRODUCT_NAME} to save selected text, application or window titles, and current clipboard text before the microphone starts, and send the enabled fields with your transcript to ${destination(profile.text_model?.provider ?? null)}.`;
  if (profile.fallback_model !== undefined && profile.fallback_model !== null) {
    text += ` The configured backup also receives the same enabled fields through ${profile.fallback_model.provider} if it runs.`;
  }
  text +=
    ' Processing while speaking can send them before you stop. Context is removed after successful processing; failed or interrupted attempts keep it for retry until you delete all history. Raw transcripts and results stay separate and may contain text from that context.';
  text += ' Turning context off affects future captures. Delete audio removes only audio; use Settings → Data & privacy → Delete all audio and transcripts to remove retained context too.';
  return text;
}
