/**
 * The last text of each document seen from the server, kept in the browser
 * so that documents open while the server cannot be reached.
 */
import { type Api, ApiError } from './api';
import { get, getAllKeys, put, remove, stores } from './idb';
import { dropParses } from './parse-store';

export interface CachedDoc {
  name: string;
  content: string;
}

/**
 * Keeps the text last seen from the server (loaded, or confirmed by a
 * save); each such text is also a version in the document's history.
 */
export function remember(name: string, content: string): Promise<void> {
  void import('./history-store').then((h) => h.keepVersion(name, content)).catch(() => {});
  return put(stores.docs, { name, content } satisfies CachedDoc).catch(() => {});
}

/** The document is gone from the server: its kept copy and kept parses go too. */
export function forget(name: string): Promise<void> {
  return Promise.all([remove(stores.docs, name), dropParses(name)]).then(
    () => {},
    () => {},
  );
}

export async function cachedText(name: string): Promise<string | undefined> {
  const doc = await get<CachedDoc>(stores.docs, name);
  return doc && typeof doc.content === 'string' ? doc.content : undefined;
}

export async function cachedNames(): Promise<string[]> {
  return (await getAllKeys(stores.docs)).filter((k): k is string => typeof k === 'string').sort();
}

/** Reads a document from the server, or its kept copy when the server cannot be reached. */
export async function readWithCache(api: Api, name: string): Promise<{ content: string; cached: boolean }> {
  try {
    const content = await api.read(name);
    void remember(name, content);
    return { content, cached: false };
  } catch (err) {
    if (err instanceof ApiError && err.unreachable) {
      const kept = await cachedText(name).catch(() => undefined);
      if (kept !== undefined) return { content: kept, cached: true };
    }
    throw err;
  }
}
