/**
 * How the search index is kept in the browser database: a small head record
 * (document ids and lengths, the text hashes, the list of parts) and the
 * terms in parts by their first character. Reopening reads the head and then
 * the parts; a query waits only for the parts holding its words (a few
 * hundred kilobytes) instead of for the whole index (tens of megabytes of
 * JSON, most of a second to parse and load).
 */
import type MiniSearch from 'minisearch';
import { openDatabase, stores, transactionDone } from './idb';
import { type IndexedDoc, indexTerms, loadIndex } from './search-index';

/** The head record's key; the parts are kept under `${headKey}/${part}`. */
export const headKey = 'search-index';
const partPrefix = `${headKey}/`;

export interface KeptHead {
  format: 2;
  /** The index without its terms (MiniSearch's serialised form, `index` empty). */
  head: string;
  hashes: Record<string, string>;
  parts: string[];
}

/** The part a term is kept in: its first character (characters past ASCII share 32 parts). */
export function partOf(term: string): string {
  const cp = term.codePointAt(0) ?? 0;
  return cp < 128 ? term.charAt(0) : `u${cp % 32}`;
}

/** The parts a query needs: those of its words, as the index splits and folds them. */
export function partsFor(query: string): string[] {
  return [...new Set(indexTerms(query).map(partOf))];
}

type Serialised = ReturnType<MiniSearch['toJSON']>;
type TermEntry = Serialised['index'][number];

/** Splits an index into its head and its parts (each a JSON array of MiniSearch's term entries). */
export function splitIndex(index: MiniSearch<IndexedDoc>): { head: string; parts: Map<string, TermEntry[]> } {
  const js = index.toJSON();
  const parts = new Map<string, TermEntry[]>();
  for (const entry of js.index) {
    const key = partOf(entry[0]);
    let list = parts.get(key);
    if (!list) parts.set(key, (list = []));
    list.push(entry);
  }
  return { head: JSON.stringify({ ...js, index: [] }), parts };
}

/** An index from its head alone: it knows every document but no term until its parts are merged in. */
export function indexFromHead(head: string): MiniSearch<IndexedDoc> {
  return loadIndex(head);
}

interface Internals {
  _index: Map<string, Map<number, Map<number, number>>>;
}

/**
 * Merges one kept part into an index made by `indexFromHead`, the way
 * MiniSearch's loadJS fills its term map. Postings the index already holds
 * for a term (documents indexed since the head was read) are kept.
 */
export function mergePart(index: MiniSearch<IndexedDoc>, json: string): void {
  const terms = (index as unknown as Internals)._index;
  for (const [term, data] of JSON.parse(json) as TermEntry[]) {
    const fields = new Map<number, Map<number, number>>();
    for (const fieldId of Object.keys(data)) {
      const freqs = new Map<number, number>();
      const entry = data[fieldId] as Record<string, number>;
      for (const shortId of Object.keys(entry)) freqs.set(parseInt(shortId, 10), entry[shortId]);
      fields.set(parseInt(fieldId, 10), freqs);
    }
    const present = terms.get(term);
    if (present) {
      for (const [fieldId, freqs] of present) {
        const loaded = fields.get(fieldId);
        if (!loaded) fields.set(fieldId, freqs);
        else for (const [id, n] of freqs) loaded.set(id, n);
      }
    }
    terms.set(term, fields);
  }
}

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Writes the index in one transaction (head and parts together, old parts
 * dropped). Each part is turned into JSON with a pause after it, so that
 * queries are answered in between.
 */
export async function keepIndex(index: MiniSearch<IndexedDoc>, hashes: ReadonlyMap<string, string>): Promise<void> {
  const { head, parts } = splitIndex(index);
  const texts: Array<[string, string]> = [];
  for (const [key, entries] of parts) {
    texts.push([key, JSON.stringify(entries)]);
    await pause();
  }
  const record: KeptHead = { format: 2, head, hashes: Object.fromEntries(hashes), parts: texts.map(([key]) => key) };
  const db = await openDatabase();
  const tx = db.transaction(stores.meta, 'readwrite');
  const store = tx.objectStore(stores.meta);
  store.delete(IDBKeyRange.bound(partPrefix, `${partPrefix}\uffff`));
  for (const [key, text] of texts) store.put(text, partPrefix + key);
  store.put(record, headKey);
  return transactionDone(tx);
}

export function isKeptHead(value: unknown): value is KeptHead {
  const v = value as KeptHead | undefined;
  return !!v && v.format === 2 && typeof v.head === 'string' && Array.isArray(v.parts) && typeof v.hashes === 'object';
}

/** Reads one kept part (its JSON text). */
export async function readPart(key: string): Promise<string> {
  const db = await openDatabase();
  const request = db.transaction(stores.meta).objectStore(stores.meta).get(partPrefix + key);
  return new Promise((resolve, reject) => {
    request.onsuccess = () => (typeof request.result === 'string' ? resolve(request.result) : reject(new Error(`the kept search index lacks its part ${key}`)));
    request.onerror = () => reject(request.error ?? new Error('local storage read failed'));
  });
}

/** The kept texts of the named documents, read in one transaction (missing ones are left out). */
export async function readTexts(names: readonly string[]): Promise<Array<{ name: string; content: string }>> {
  if (names.length === 0) return [];
  const db = await openDatabase();
  const store = db.transaction(stores.docs).objectStore(stores.docs);
  return Promise.all(
    names.map(
      (name) =>
        new Promise<{ name: string; content: string } | null>((resolve, reject) => {
          const request = store.get(name);
          request.onsuccess = () => resolve((request.result as { name: string; content: string } | undefined) ?? null);
          request.onerror = () => reject(request.error ?? new Error('local storage read failed'));
        }),
    ),
  ).then((docs) => docs.filter((d): d is { name: string; content: string } => !!d && typeof d.content === 'string'));
}
