/**
 * Whether the backlinks panel is shown: one setting for every document,
 * kept in localStorage for the next visit. Components subscribe to it.
 */
const key = 'inkrove-backlinks';
const listeners = new Set<() => void>();

function read(): boolean {
  try {
    return localStorage.getItem(key) === '1';
  } catch {
    return false;
  }
}

let shown = read();

export const backlinksShown = {
  get: (): boolean => shown,
  set(on: boolean): void {
    shown = on;
    try {
      localStorage.setItem(key, on ? '1' : '0');
    } catch {
      // Not kept: it holds until the page is left.
    }
    for (const l of listeners) l();
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};
