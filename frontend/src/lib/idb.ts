/**
 * The browser database the editor keeps beside the server: unsaved drafts,
 * a copy of each document's text (for search and for opening documents while
 * the server cannot be reached) and the serialised search index.
 *
 * IndexedDB may be missing (some private modes) or full; every caller treats
 * a rejected promise as "not kept here" and carries on without it.
 */
export const dbName = 'inkrove';
const dbVersion = 1;

export const stores = {
  /** One record per document and tab: DraftRecord, key `id`, index `name`. */
  drafts: 'drafts',
  /** One record per document: { name, content, hash }. */
  docs: 'docs',
  /** Named values: the serialised search index. */
  meta: 'meta',
} as const;

export type StoreName = (typeof stores)[keyof typeof stores];

let opening: Promise<IDBDatabase> | null = null;

export function openDatabase(factory: IDBFactory | undefined = globalThis.indexedDB): Promise<IDBDatabase> {
  if (opening) return opening;
  opening = openNamed(
    dbName,
    dbVersion,
    (db) => {
      if (!db.objectStoreNames.contains(stores.drafts)) db.createObjectStore(stores.drafts, { keyPath: 'id' }).createIndex('name', 'name');
      if (!db.objectStoreNames.contains(stores.docs)) db.createObjectStore(stores.docs, { keyPath: 'name' });
      if (!db.objectStoreNames.contains(stores.meta)) db.createObjectStore(stores.meta);
    },
    () => (opening = null),
    factory,
  );
  opening.catch(() => {
    opening = null;
  });
  return opening;
}

/**
 * Opens the database `name` at `version`; `upgrade` creates its stores. When
 * another tab with a newer build upgrades the schema, the database is closed
 * for it and `closed` is called.
 */
export function openNamed(name: string, version: number, upgrade: (db: IDBDatabase) => void, closed: () => void, factory: IDBFactory | undefined = globalThis.indexedDB): Promise<IDBDatabase> {
  return new Promise<IDBDatabase>((resolve, reject) => {
    if (!factory) {
      reject(new Error('this browser keeps no local storage (IndexedDB is not available)'));
      return;
    }
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(name, version);
    } catch (err) {
      reject(err instanceof Error ? err : new Error(String(err)));
      return;
    }
    request.onupgradeneeded = () => upgrade(request.result);
    request.onsuccess = () => {
      const db = request.result;
      // Another tab with a newer build upgrades the schema: let it.
      db.onversionchange = () => {
        db.close();
        closed();
      };
      resolve(db);
    };
    request.onerror = () => reject(request.error ?? new Error('the local database could not be opened'));
    request.onblocked = () => reject(new Error('the local database is held by an older tab'));
  });
}

/** Forgets the open database (tests delete it between cases). */
export function closeDatabase(): void {
  void opening?.then((db) => db.close()).catch(() => {});
  opening = null;
}

/** Resolves once the transaction has committed; rejects when it fails or is aborted. */
export function transactionDone(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('local storage write failed'));
    tx.onabort = () => reject(tx.error ?? new Error('local storage write was aborted'));
  });
}

/** The outcome of one request, with `failure` as the error when the browser gives none. */
export function result<T>(request: IDBRequest<T>, failure = 'local storage read failed'): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(failure));
  });
}

export async function put(store: StoreName, value: unknown, key?: IDBValidKey): Promise<void> {
  const db = await openDatabase();
  const tx = db.transaction(store, 'readwrite');
  // The value is copied here, on the page's thread: timed for the benchmarks.
  const started = performance.now();
  tx.objectStore(store).put(value, key);
  performance.measure?.(`inkrove:put-${store}`, { start: started });
  return transactionDone(tx);
}

export async function putMany(store: StoreName, values: unknown[]): Promise<void> {
  if (values.length === 0) return;
  const db = await openDatabase();
  const tx = db.transaction(store, 'readwrite');
  const s = tx.objectStore(store);
  for (const v of values) s.put(v);
  return transactionDone(tx);
}

export async function remove(store: StoreName, keys: IDBValidKey | IDBValidKey[]): Promise<void> {
  const db = await openDatabase();
  const tx = db.transaction(store, 'readwrite');
  const s = tx.objectStore(store);
  for (const k of Array.isArray(keys) ? keys : [keys]) s.delete(k);
  return transactionDone(tx);
}

export async function get<T>(store: StoreName, key: IDBValidKey): Promise<T | undefined> {
  const db = await openDatabase();
  return result(db.transaction(store).objectStore(store).get(key)) as Promise<T | undefined>;
}

export async function getAll<T>(store: StoreName, index?: { name: string; key: IDBValidKey }): Promise<T[]> {
  const db = await openDatabase();
  const s = db.transaction(store).objectStore(store);
  return result(index ? s.index(index.name).getAll(index.key) : s.getAll()) as Promise<T[]>;
}

export async function getAllKeys(store: StoreName): Promise<IDBValidKey[]> {
  const db = await openDatabase();
  return result(db.transaction(store).objectStore(store).getAllKeys());
}

/** A storage failure as the user reads it ("quota exceeded" rather than a DOMException's name). */
export function storageError(err: unknown): string {
  if (err instanceof DOMException && err.name === 'QuotaExceededError') return 'the browser storage is full';
  return err instanceof Error && err.message ? err.message : String(err);
}
