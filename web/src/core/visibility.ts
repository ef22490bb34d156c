// Whether the page is on screen, and word when that changes: the document's own, or a test's.
export interface PageVisibility {
  hidden(): boolean;
  // Calls `change` after each change; the returned function stops that.
  listen(change: () => void): () => void;
}

export const documentVisibility: PageVisibility = {
  hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  listen(change) {
    if (typeof document === 'undefined') return () => {};
    document.addEventListener('visibilitychange', change);
    return () => document.removeEventListener('visibilitychange', change);
  },
};
