/**
 * Versions and deleted documents, kept in the browser in a database of
 * their own ("inkrove-history"), beside the drafts' one: another browser
 * does not see them. Each version is a small record (name, time, size,
 * hash) with its text stored apart, so that applying the limits reads only
 * the small records. A failing or missing storage rejects; callers go on
 * without a history.
 */
import { historyLimits, type Limits, trashExpired, utf8Size, type VersionMeta, versionsToDrop } from './history';
import { textHash } from './hash';
import { openNamed, result as idbResult, transactionDone } from './idb';

export const historyDbName = 'inkrove-history';
const versionsStore = 'versions';
const textsStore = 'texts';
const trashStore = 'trash';

export interface Version extends VersionMeta {
  hash: string;
}

export interface TrashEntry {
  name: string;
  content: string;
  deletedAt: number;
}

let opening: Promise<IDBDatabase> | null = null;

function open(): Promise<IDBDatabase> {
  opening ??= openNamed(
    historyDbName,
    1,
    (db) => {
      db.createObjectStore(versionsStore, { keyPath: 'id', autoIncrement: true }).createIndex('name', 'name');
      db.createObjectStore(textsStore);
      db.createObjectStore(trashStore, { keyPath: 'name' });
    },
    () => (opening = null),
  );
  opening.catch(() => (opening = null));
  return opening;
}

/** Forgets the open database (tests delete it between cases). */
export function closeHistory(): void {
  void opening?.then((db) => db.close()).catch(() => {});
  opening = null;
}

const result = <T>(request: IDBRequest): Promise<T> => idbResult<T>(request, 'history read failed');

// Writes one after the other, so that the limits see every earlier write.
let queue: Promise<unknown> = Promise.resolve();
function serial<T>(run: () => Promise<T>): Promise<T> {
  const next = queue.then(run, run);
  queue = next.catch(() => {});
  return next;
}

/** The versions of a document, newest first (without their texts). */
export async function versionsOf(name: string): Promise<Version[]> {
  const db = await open();
  const all = await result<Version[]>(db.transaction(versionsStore).objectStore(versionsStore).index('name').getAll(name));
  return all.sort((a, b) => b.at - a.at || b.id - a.id);
}

export async function versionText(id: number): Promise<string | undefined> {
  const db = await open();
  return result<string | undefined>(db.transaction(textsStore).objectStore(textsStore).get(id));
}

/**
 * Keeps `content` as the newest version of `name` unless it is that
 * already, then drops what the limits no longer allow.
 */
export function keepVersion(name: string, content: string, now = Date.now(), limits: Limits = historyLimits): Promise<void> {
  return serial(async () => {
    const hash = textHash(content);
    const newest = (await versionsOf(name))[0];
    if (newest?.hash === hash) return;
    const db = await open();
    const tx = db.transaction([versionsStore, textsStore], 'readwrite');
    const meta: Omit<Version, 'id'> = { name, at: Math.max(now, (newest?.at ?? 0) + 1), size: utf8Size(content), hash };
    const added = tx.objectStore(versionsStore).add(meta);
    added.onsuccess = () => tx.objectStore(textsStore).put(content, added.result);
    await transactionDone(tx);
    await applyLimits(limits);
  });
}

async function applyLimits(limits: Limits): Promise<void> {
  const db = await open();
  const all = await result<Version[]>(db.transaction(versionsStore).objectStore(versionsStore).getAll());
  const drop = versionsToDrop(all, limits);
  if (drop.length === 0) return;
  const tx = db.transaction([versionsStore, textsStore], 'readwrite');
  for (const id of drop) {
    tx.objectStore(versionsStore).delete(id);
    tx.objectStore(textsStore).delete(id);
  }
  await transactionDone(tx);
}

/** Keeps a deleted document's last text (replacing an older entry of the same name). */
export async function trashDocument(name: string, content: string, now = Date.now()): Promise<void> {
  const db = await open();
  const tx = db.transaction(trashStore, 'readwrite');
  tx.objectStore(trashStore).put({ name, content, deletedAt: now } satisfies TrashEntry);
  await transactionDone(tx);
}

/** The deleted documents still kept, newest first; those past their 30 days are dropped here. */
export async function trashed(now = Date.now()): Promise<TrashEntry[]> {
  const db = await open();
  const all = await result<TrashEntry[]>(db.transaction(trashStore).objectStore(trashStore).getAll());
  const expired = all.filter((e) => trashExpired(e.deletedAt, now));
  if (expired.length) {
    const tx = db.transaction(trashStore, 'readwrite');
    for (const e of expired) tx.objectStore(trashStore).delete(e.name);
    await transactionDone(tx);
  }
  return all.filter((e) => !trashExpired(e.deletedAt, now)).sort((a, b) => b.deletedAt - a.deletedAt);
}

export async function untrash(name: string): Promise<void> {
  const db = await open();
  const tx = db.transaction(trashStore, 'readwrite');
  tx.objectStore(trashStore).delete(name);
  await transactionDone(tx);
}
