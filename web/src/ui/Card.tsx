import type { ReactNode } from 'react';

// A raised panel on the page's surface tokens, announced politely when its text changes.
export function Card({ children }: { children: ReactNode }) {
  return (
    <section className="ui-card" aria-live="polite">
      {children}
    </section>
  );
}
