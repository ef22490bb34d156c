// Provider logos: a plain monogram tile per known provider, hidden from assistive technology.

const LOGOS: Record<string, { letters: string; colour: string }> = {
  openai: { letters: 'AI', colour: '#10a37f' },
  gemini: { letters: 'G', colour: '#4285f4' },
  grok: { letters: 'X', colour: '#111111' },
  openrouter: { letters: 'OR', colour: '#6467f2' },
  anthropic: { letters: 'A', colour: '#d97757' },
  mistral: { letters: 'M', colour: '#fa520f' },
  groq: { letters: 'GQ', colour: '#f55036' },
  google: { letters: 'G', colour: '#34a853' },
  nvidia: { letters: 'NV', colour: '#76b900' },
  qwen: { letters: 'Q', colour: '#615ced' },
};

export function hasProviderLogo(id: string): boolean {
  return Object.hasOwn(LOGOS, id);
}

export function ProviderLogo({ id, size = 18 }: { id: string; size?: number }) {
  const logo = hasProviderLogo(id) ? LOGOS[id] : undefined;
  if (logo === undefined) return null;
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" className="ui-provider-logo">
      <rect width="24" height="24" rx="6" fill={logo.colour} />
      <text x="12" y="16" textAnchor="middle" fontSize={logo.letters.length > 1 ? 10 : 13} fontWeight="700" fill="#fff">
        {logo.letters}
      </text>
    </svg>
  );
}
