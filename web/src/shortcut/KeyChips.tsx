import { shortcutTokens } from './notation';

// A stored chord drawn as key caps, labelled with the chord text.
export function KeyChips({ chord, held = false }: { chord: string; held?: boolean }) {
  const tokens = shortcutTokens(chord);
  return (
    <span className={held ? 'key-chips held' : 'key-chips'} role="img" aria-label={chord}>
      {tokens.map((t, i) => (
        <span key={i}>
          {i > 0 && <span aria-hidden="true">+</span>}
          <kbd>{t}</kbd>
        </span>
      ))}
    </span>
  );
}
