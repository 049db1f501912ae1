/**
 * This tab's identity for its drafts, and which tabs are still open. Each tab
 * holds a Web Lock named after its id for as long as it lives; the browser
 * releases it when the tab closes or crashes.
 */
const lockPrefix = 'inkrove-tab:';

export const tabId: string =
  typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

let held = false;

export function holdTabLock(): void {
  if (held || typeof navigator === 'undefined' || !navigator.locks) return;
  held = true;
  void navigator.locks.request(lockPrefix + tabId, () => new Promise<void>(() => {})).catch(() => {});
}

/** The ids of the tabs open now. Without Web Locks only this tab is known to be alive. */
export async function liveTabs(): Promise<Set<string>> {
  const live = new Set([tabId]);
  if (typeof navigator === 'undefined' || !navigator.locks) return live;
  try {
    const state = await navigator.locks.query();
    for (const lock of state.held ?? []) if (lock.name?.startsWith(lockPrefix)) live.add(lock.name.slice(lockPrefix.length));
  } catch {
    // Unknown: only this tab counts as alive.
  }
  return live;
}
