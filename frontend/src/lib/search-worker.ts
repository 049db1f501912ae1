/// <reference lib="webworker" />
/**
 * The search index, off the page's thread: loaded from the browser database
 * when it was kept there, then refreshed from the server in the background.
 * The API has no modification times, so a refresh reads every document (a
 * few at a time) and re-indexes those whose text hash changed; documents no
 * longer listed are dropped. Queries are answered from the index at once,
 * also while a refresh runs.
 */
import { type Api, ApiError, httpApi } from './api';
import { textHash } from './hash';
import { get, getAll, put, putMany, remove, stores } from './idb';
import { createIndex, loadIndex, searchIndex } from './search-index';
import type { SearchStatus, ToWorker } from './search-protocol';

declare const self: DedicatedWorkerGlobalScope;

const concurrency = 6;
const savedKey = 'search-index';

let api: Api | null = null;
let index = createIndex();
const contents = new Map<string, string>();
let hashes = new Map<string, string>();
let status: SearchStatus = { state: 'starting', done: 0, total: 0, cached: false };
let refreshing: Promise<void> | null = null;
let dirty = false;
let storage = true;

function setStatus(next: Partial<SearchStatus>): void {
  status = { ...status, ...next };
  self.postMessage({ type: 'status', status });
}

function setDoc(name: string, content: string, hash = textHash(content)): void {
  if (hashes.get(name) === hash) {
    contents.set(name, content);
    return;
  }
  const doc = { id: name, content };
  if (index.has(name)) index.replace(doc);
  else index.add(doc);
  contents.set(name, content);
  hashes.set(name, hash);
  dirty = true;
}

function dropDoc(name: string): void {
  if (index.has(name)) index.discard(name);
  contents.delete(name);
  hashes.delete(name);
  dirty = true;
}

async function loadSaved(): Promise<void> {
  try {
    const saved = await get<{ json: string; hashes: Record<string, string> }>(stores.meta, savedKey);
    if (!saved || typeof saved.json !== 'string') return;
    const docs = await getAll<{ name: string; content: string }>(stores.docs);
    index = loadIndex(saved.json);
    hashes = new Map(Object.entries(saved.hashes ?? {}));
    for (const doc of docs) {
      // The kept copy may be newer than the saved index (a document saved since): index it anew.
      if (hashes.has(doc.name) && typeof doc.content === 'string') setDoc(doc.name, doc.content);
    }
    // Indexed documents whose copy went missing cannot show a line: read them again on refresh.
    for (const name of [...hashes.keys()]) if (!contents.has(name)) dropDoc(name);
    setStatus({ state: 'ready', cached: true, done: hashes.size, total: hashes.size });
  } catch {
    storage = false;
    index = createIndex();
    hashes = new Map();
    contents.clear();
  }
}

async function save(): Promise<void> {
  if (!dirty || !storage) return;
  dirty = false;
  try {
    await put(stores.meta, { json: JSON.stringify(index), hashes: Object.fromEntries(hashes) }, savedKey);
  } catch {
    storage = false;
  }
}

function refresh(): Promise<void> {
  if (!refreshing) refreshing = doRefresh().finally(() => (refreshing = null));
  return refreshing;
}

async function doRefresh(): Promise<void> {
  if (!api) return;
  const first = status.state !== 'ready';
  let names: string[];
  try {
    names = await api.list();
  } catch (err) {
    if (first) setStatus({ state: 'failed', error: err instanceof Error ? err.message : String(err) });
    return;
  }
  const listed = new Set(names);
  const gone = [...hashes.keys()].filter((n) => !listed.has(n));
  for (const name of gone) dropDoc(name);
  if (gone.length && storage) await remove(stores.docs, gone).catch(() => {});
  let done = 0;
  let lastPost = 0;
  let batch: Array<{ name: string; content: string }> = [];
  const flushBatch = async () => {
    const b = batch;
    batch = [];
    if (storage) await putMany(stores.docs, b).catch(() => {});
  };
  if (first) setStatus({ state: 'building', done: 0, total: names.length });
  const queue = names.slice();
  const worker = async () => {
    for (let name = queue.shift(); name !== undefined; name = queue.shift()) {
      try {
        const content = await api!.read(name);
        const hash = textHash(content);
        if (hashes.get(name) !== hash) {
          setDoc(name, content, hash);
          batch.push({ name, content });
          if (batch.length >= 200) await flushBatch();
        } else if (!contents.has(name)) contents.set(name, content);
      } catch (err) {
        // Deleted meanwhile, or unreadable: it is left out.
        if (err instanceof ApiError && !err.unreachable) dropDoc(name);
      }
      done++;
      const now = Date.now();
      if (now - lastPost > 150) {
        lastPost = now;
        setStatus({ done, total: names.length });
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(concurrency, names.length) }, worker));
  await flushBatch();
  setStatus({ state: 'ready', done, total: names.length, refreshedAt: Date.now() });
  await save();
}

self.onmessage = (event: MessageEvent<ToWorker>) => {
  const msg = event.data;
  if (msg.type === 'init') {
    api = httpApi(msg.apiBase);
    void loadSaved().then(() => refresh());
  } else if (msg.type === 'refresh') {
    void refresh();
  } else if (msg.type === 'query') {
    const hits = searchIndex(index, (n) => contents.get(n), msg.query, msg.limit);
    self.postMessage({ type: 'results', id: msg.id, hits });
  } else if (msg.type === 'update') {
    setDoc(msg.name, msg.content);
    void save();
  }
};
