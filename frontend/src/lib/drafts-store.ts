/** The drafts kept in the browser database (see drafts.ts for the record and the decisions). */
import { type DraftRecord, parseDraft } from './drafts';
import { getAll, put, remove, stores } from './idb';

export interface DraftStore {
  put(draft: DraftRecord): Promise<void>;
  remove(id: string): Promise<void>;
  /** The raw stored values for one document (they may be corrupt: check with chooseDraft). */
  forName(name: string): Promise<unknown[]>;
  /** Every well-formed draft, and how many stored values were not. */
  all(): Promise<{ drafts: DraftRecord[]; corrupt: number }>;
}

const channelName = 'inkrove-drafts';

/** Tells the other tabs (and this one) that the set of drafts changed. */
function announce(): void {
  try {
    const channel = new BroadcastChannel(channelName);
    channel.postMessage('changed');
    channel.close();
  } catch {
    // No BroadcastChannel: the lists refresh on their timer.
  }
  globalThis.dispatchEvent?.(new Event(channelName));
}

/** Calls `listener` whenever some tab changed the drafts; returns the unsubscribe. */
export function onDraftsChanged(listener: () => void): () => void {
  let channel: BroadcastChannel | null = null;
  try {
    channel = new BroadcastChannel(channelName);
    channel.onmessage = listener;
  } catch {
    channel = null;
  }
  globalThis.addEventListener?.(channelName, listener);
  return () => {
    channel?.close();
    globalThis.removeEventListener?.(channelName, listener);
  };
}

export const browserDrafts: DraftStore = {
  async put(draft) {
    await put(stores.drafts, draft);
    announce();
  },
  async remove(id) {
    await remove(stores.drafts, id);
    announce();
  },
  forName: (name) => getAll<unknown>(stores.drafts, { name: 'name', key: name }),
  async all() {
    const values = await getAll<unknown>(stores.drafts);
    const drafts: DraftRecord[] = [];
    let corrupt = 0;
    for (const v of values) {
      const d = parseDraft(v);
      if (d) drafts.push(d);
      else corrupt++;
    }
    return { drafts, corrupt };
  },
};
