import { Fragment } from 'react';
import { setupLanguageLabel } from './labels';

// Language labels joined by ", ", each isolated and read left to right, as the labels are written
// ("עברית + English" starts with its Hebrew word), so the commas stay between them.
export function LanguageList({ languages }: { languages: readonly string[] }) {
  return (
    <>
      {languages.map((l, i) => (
        <Fragment key={l}>
          {i > 0 && ', '}
          <bdi dir="ltr">{setupLanguageLabel(l)}</bdi>
        </Fragment>
      ))}
    </>
  );
}
