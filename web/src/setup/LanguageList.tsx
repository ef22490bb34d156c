import { Fragment } from 'react';
import { setupLanguageLabel } from './labels';

// Language labels joined by ", ", each isolated so that a Hebrew label keeps its own order and the
// comma after it stays in the line's direction.
export function LanguageList({ languages }: { languages: readonly string[] }) {
  return (
    <>
      {languages.map((l, i) => (
        <Fragment key={l}>
          {i > 0 && ', '}
          <bdi>{setupLanguageLabel(l)}</bdi>
        </Fragment>
      ))}
    </>
  );
}
