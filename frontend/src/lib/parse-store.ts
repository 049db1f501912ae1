/**
 * Parsed documents kept in the browser, so that a long document opened in a
 * new tab or after a reload is not parsed again (see editor/parse-cache.ts).
 *
 * A record holds the whole text it was parsed from and the build of the
 * editor that parsed it; it is used only for exactly that text and build.
 * The most recently kept records are kept, within a number of them and of
 * the characters of their texts; a list of them under one key says which,
 * and of which document each is, so that a document that goes leaves none.
 *
 *   await keepParse('build-1', text, { doc, map });
 *   await readParse('build-1', text)   // => { doc, map }
 *   await readParse('build-2', text)   // => undefined
 */
import { textHash } from './hash';
import { openDatabase, stores, transactionDone } from './idb';
import type { SourceMap } from './source-map';

export interface KeptParse {
  /** The editor's document as JSON text. */
  doc: string;
  map: SourceMap;
}

interface ParseRecord extends KeptParse {
  build: string;
  text: string;
}

interface Listed {
  key: string;
  name: string;
  chars: number;
  keptAt: number;
}

const prefix = 'parse/';
const listKey = 'parse-list';
export const keptParseLimits = { entries: 8, chars: 2 * 1024 * 1024 };

const keyFor = (text: string) => prefix + textHash(text);

export async function readParse(build: string, text: string): Promise<KeptParse | undefined> {
  const db = await openDatabase();
  const request = db.transaction(stores.meta).objectStore(stores.meta).get(keyFor(text));
  const record = await new Promise<unknown>((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('local storage read failed'));
  });
  const r = record as ParseRecord | undefined;
  if (!r || r.build !== build || r.text !== text || typeof r.doc !== 'string' || !Array.isArray(r.map?.blocks) || !Array.isArray(r.map?.definitions)) return undefined;
  return { doc: r.doc, map: r.map };
}

/** Keeps the parse of `text` (of the document `name`), dropping the records kept longest ago beyond the limits, in one transaction. */
export async function keepParse(build: string, name: string, text: string, parse: KeptParse, limits = keptParseLimits): Promise<void> {
  if (text.length > limits.chars) return;
  const key = keyFor(text);
  const db = await openDatabase();
  const tx = db.transaction(stores.meta, 'readwrite');
  const store = tx.objectStore(stores.meta);
  const request = store.get(listKey);
  request.onsuccess = () => {
    const listed = readList(request.result).filter((e) => e.key !== key);
    listed.sort((a, b) => a.keptAt - b.keptAt);
    listed.push({ key, name, chars: text.length, keptAt: Date.now() });
    let chars = listed.reduce((sum, e) => sum + e.chars, 0);
    while (listed.length > limits.entries || chars > limits.chars) {
      const dropped = listed.shift()!;
      chars -= dropped.chars;
      store.delete(dropped.key);
    }
    store.put({ build, text, doc: parse.doc, map: parse.map } satisfies ParseRecord, key);
    store.put(listed, listKey);
  };
  return transactionDone(tx);
}

/** Drops every kept parse of the document `name` (it was deleted or renamed). */
export async function dropParses(name: string): Promise<void> {
  const db = await openDatabase();
  const tx = db.transaction(stores.meta, 'readwrite');
  const store = tx.objectStore(stores.meta);
  const request = store.get(listKey);
  request.onsuccess = () => {
    const listed = readList(request.result);
    const kept = listed.filter((e) => e.name !== name);
    if (kept.length === listed.length) return;
    for (const e of listed) if (e.name === name) store.delete(e.key);
    store.put(kept, listKey);
  };
  return transactionDone(tx);
}

const readList = (value: unknown): Listed[] =>
  (Array.isArray(value) ? (value as Listed[]) : []).filter((e) => typeof e?.key === 'string' && typeof e.name === 'string' && typeof e.chars === 'number' && typeof e.keptAt === 'number');
