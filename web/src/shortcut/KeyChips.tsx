import { shortcutText, shortcutTokens } from './notation';

// A stored chord drawn as key caps, labelled with the chord in the same names.
export function KeyChips({ chord, held = false }: { chord: string; held?: boolean }) {
  const tokens = shortcutTokens(chord);
  return (
    <span className={held ? 'key-chips held' : 'key-chips'} role="img" aria-label={shortcutText(chord)}>
      {tokens.map((t, i) => (
        <span key={i}>
          {i > 0 && <span aria-hidden="true">+</span>}
          <kbd>{t}</kbd>
        </span>
      ))}
    </span>
  );
}
