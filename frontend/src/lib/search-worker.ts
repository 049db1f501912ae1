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
import { get, put, putMany, remove, stores } from './idb';
import { KnowledgeGraph } from './knowledge-graph';
import { findMentions } from './links';
import { displayName } from './names';
import { createIndex, hitsFor, loadIndex, rankDocuments } from './search-index';
import { headKey, indexFromHead, isKeptHead, keepIndex, mergePart, partsFor, readPart, readTexts } from './search-store';
import type { Answers, MentionHit, SearchStatus, ToWorker } from './search-protocol';
import type { FromReader, ToReader } from './search-reader';

declare const self: DedicatedWorkerGlobalScope;

// Reads in flight at once. The browser spends about a millisecond on each
// request whatever its size, so more than the usual six keeps the first build
// of a large collection within seconds.
const concurrency = 16;
/** Reader workers that fetch and decode beside the indexing (when workers can start workers). */
const readers = 2;
/** The index is written to the database once no query came for this long (writing it takes the worker a while). */
const saveAfterIdleMs = 4000;
/** With an index kept from before, the refresh waits this long so that the first queries are answered at once. */
const refreshDelayMs = 3000;

let api: Api | null = null;
let index = createIndex();
/** Links and tags of every indexed document (backlinks and the tags view are answered from it). */
let graph = new KnowledgeGraph();
const graphKey = 'knowledge-graph';
const contents = new Map<string, string>();
let hashes = new Map<string, string>();
let status: SearchStatus = { state: 'starting', done: 0, total: 0, cached: false };
let refreshing: Promise<void> | null = null;
let dirty = false;
let apiBase = '';
let storage = true;
let saveTimer: ReturnType<typeof setTimeout> | undefined;
/** Parts of the kept index still to be merged in (while it is loaded), each read once. */
let pending: Map<string, Promise<void>> | null = null;
let partsLeft: string[] = [];
/** Settles once every kept part is merged in (at once when nothing was kept). */
let loaded: Promise<void> = Promise.resolve();

function setStatus(next: Partial<SearchStatus>): void {
  status = { ...status, ...next };
  self.postMessage({ type: 'status', status });
}

function setDoc(name: string, content: string, hash = textHash(content)): void {
  if (hashes.get(name) === hash) {
    contents.set(name, content);
    if (!graph.has(name)) {
      graph.set(name, content);
      dirty = true;
    }
    return;
  }
  graph.set(name, content);
  const doc = { id: name, content };
  if (index.has(name)) index.replace(doc);
  else index.add(doc);
  contents.set(name, content);
  hashes.set(name, hash);
  dirty = true;
}

function dropDoc(name: string): void {
  if (index.has(name)) index.discard(name);
  graph.delete(name);
  contents.delete(name);
  hashes.delete(name);
  dirty = true;
}

async function loadSaved(): Promise<void> {
  try {
    graph = KnowledgeGraph.fromKept(await get<unknown>(stores.meta, graphKey));
  } catch {
    // Without the kept links the refresh finds them again.
  }
  try {
    const saved = await get<unknown>(stores.meta, headKey);
    if (isKeptHead(saved)) {
      index = indexFromHead(saved.head);
      hashes = new Map(Object.entries(saved.hashes));
      partsLeft = saved.parts.slice();
      pending = new Map();
      loaded = loadParts();
    } else {
      // The earlier form: the whole index as one JSON text.
      const old = saved as { json?: unknown; hashes?: Record<string, string> } | undefined;
      if (!old || typeof old.json !== 'string') return;
      index = loadIndex(old.json);
      hashes = new Map(Object.entries(old.hashes ?? {}));
    }
    // The texts stay in the database until a hit needs its line.
    setStatus({ state: 'ready', cached: true, done: hashes.size, total: hashes.size });
  } catch (err) {
    forgetSaved(err);
  }
}

function forgetSaved(err: unknown): void {
  console.warn('The kept search index could not be loaded; it is built anew:', err);
  storage = false;
  index = createIndex();
  graph = new KnowledgeGraph();
  hashes = new Map();
  contents.clear();
  pending = null;
  partsLeft = [];
}

/** Merges one kept part in (once); queries wait for the parts of their words only. */
function loadPart(key: string): Promise<void> {
  if (!pending) return Promise.resolve();
  let p = pending.get(key);
  if (!p) {
    p = readPart(key).then((json) => {
      if (pending?.get(key) === p) mergePart(index, json);
    });
    pending.set(key, p);
  }
  return p;
}

/** Merges every kept part in, one at a time, leaving room for queries in between. */
async function loadParts(): Promise<void> {
  try {
    for (let key = partsLeft.shift(); key !== undefined; key = partsLeft.shift()) {
      await loadPart(key);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    pending = null;
  } catch (err) {
    forgetSaved(err);
    setStatus({ state: 'starting', cached: false, done: 0, total: 0 });
  }
}

/** Loads from the database the kept texts of the named documents that are not in memory. */
async function loadContents(names: readonly string[]): Promise<void> {
  const missing = names.filter((n) => !contents.has(n));
  if (missing.length === 0 || !storage) return;
  try {
    for (const doc of await readTexts(missing)) if (!contents.has(doc.name)) contents.set(doc.name, doc.content);
  } catch {
    // Without the text a hit shows no line.
  }
}

function saveSoon(): void {
  if (saveTimer !== undefined) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = undefined;
    void save();
  }, saveAfterIdleMs);
}

async function save(): Promise<void> {
  await loaded;
  if (!dirty || !storage) return;
  dirty = false;
  try {
    await keepIndex(index, hashes);
    await put(stores.meta, graph.kept(), graphKey);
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
  await loaded;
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
  // Documents read anew are written to the database in batches.
  let batch: Array<{ name: string; content: string }> = [];
  const flushBatch = async () => {
    const b = batch;
    batch = [];
    if (storage) await putMany(stores.docs, b).catch(() => {});
  };
  if (first) setStatus({ state: 'building', done: 0, total: names.length });
  const progress = (n: number) => {
    done += n;
    const now = Date.now();
    if (now - lastPost > 150) {
      lastPost = now;
      setStatus({ done, total: names.length });
    }
  };
  const took = (name: string, content: string, hash: string) => {
    if (hashes.get(name) !== hash) {
      setDoc(name, content, hash);
      batch.push({ name, content });
    } else {
      if (!contents.has(name)) contents.set(name, content);
      if (!graph.has(name)) setDoc(name, content, hash);
    }
  };
  if (typeof Worker === 'function' && names.length > 200) {
    const read = await readInWorkers(names, took, (name) => dropDoc(name), progress);
    if (read) {
      await flushBatch();
      setStatus({ state: 'ready', done, total: names.length, refreshedAt: Date.now() });
      saveSoon();
      return;
    }
  }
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
        } else {
          if (!contents.has(name)) contents.set(name, content);
          if (!graph.has(name)) setDoc(name, content, hash);
        }
      } catch (err) {
        // Deleted meanwhile, or unreadable: it is left out.
        if (err instanceof ApiError && !err.unreachable) dropDoc(name);
      }
      progress(1);
    }
  };
  await Promise.all(Array.from({ length: Math.min(concurrency, names.length) }, worker));
  await flushBatch();
  setStatus({ state: 'ready', done, total: names.length, refreshedAt: Date.now() });
  saveSoon();
}

/**
 * Reads `names` in reader workers (each a share of the names). Resolves false
 * when a reader cannot be started; the caller then reads them itself.
 */
function readInWorkers(
  names: string[],
  took: (name: string, content: string, hash: string) => void,
  missing: (name: string) => void,
  progress: (n: number) => void,
): Promise<boolean> {
  return new Promise((resolve) => {
    let running = 0;
    let failed = false;
    const started: Worker[] = [];
    const share = Math.ceil(names.length / readers);
    for (let r = 0; r < readers; r++) {
      let reader: Worker;
      try {
        reader = new Worker(new URL('./search-reader.ts', import.meta.url), { type: 'module' });
      } catch {
        started.forEach((w) => w.terminate());
        resolve(false);
        return;
      }
      started.push(reader);
      running++;
      reader.onmessage = (event: MessageEvent<FromReader>) => {
        const msg = event.data;
        if (msg.type === 'docs') {
          for (const d of msg.docs) took(d.name, d.content, d.hash);
          progress(msg.docs.length);
        } else if (msg.type === 'missing') {
          missing(msg.name);
          progress(1);
        } else {
          reader.terminate();
          if (--running === 0) resolve(!failed);
        }
      };
      reader.onerror = (event) => {
        event.preventDefault();
        failed = true;
        reader.terminate();
        if (--running === 0) resolve(false);
      };
      reader.postMessage({ apiBase, names: names.slice(r * share, (r + 1) * share), concurrency: Math.ceil(concurrency / readers) } satisfies ToReader);
    }
  });
}

async function answer(id: number, query: string, limit: number): Promise<void> {
  if (pending) await Promise.all(partsFor(query).map(loadPart)).catch(() => loaded);
  const ranked = rankDocuments(index, query, limit);
  await loadContents(ranked.map((r) => r.name));
  const hits = hitsFor(ranked, (n) => contents.get(n), query, limit);
  self.postMessage({ type: 'results', id, hits });
}

function reply<K extends keyof Answers>(id: number, value: Answers[K]): void {
  self.postMessage({ type: 'answer', id, value });
}

/** Documents to look at for mentions of a name: those the index finds for its words. */
const mentionCandidates = 200;
const maxMentions = 100;

/** The plain-text mentions of `name` in other documents, from the documents that hold its words. */
async function mentions(name: string): Promise<MentionHit[]> {
  const title = displayName(name);
  if (pending) await Promise.all(partsFor(title).map(loadPart)).catch(() => loaded);
  const names = rankDocuments(index, title, mentionCandidates)
    .map((r) => r.name)
    .filter((n) => n !== name)
    .sort((a, b) => a.localeCompare(b));
  await loadContents(names);
  const out: MentionHit[] = [];
  for (const doc of names) {
    const content = contents.get(doc);
    if (content === undefined) continue;
    for (const m of findMentions(content, name)) {
      out.push({ name: doc, ...m });
      if (out.length >= maxMentions) return out;
    }
  }
  return out;
}

self.onmessage = (event: MessageEvent<ToWorker>) => {
  const msg = event.data;
  if (msg.type === 'init') {
    api = httpApi(msg.apiBase);
    apiBase = msg.apiBase;
    void loadSaved().then(() => setTimeout(() => void refresh(), status.state === 'ready' ? refreshDelayMs : 0));
  } else if (msg.type === 'refresh') {
    void refresh();
  } else if (msg.type === 'query') {
    void answer(msg.id, msg.query, msg.limit);
    // Typing goes on: the index is written later.
    if (saveTimer !== undefined) saveSoon();
  } else if (msg.type === 'update') {
    setDoc(msg.name, msg.content);
    self.postMessage({ type: 'changed' });
    saveSoon();
  } else if (msg.type === 'remove') {
    dropDoc(msg.name);
    self.postMessage({ type: 'changed' });
    saveSoon();
  } else if (msg.type === 'backlinks') {
    // The links of documents not yet merged in from the kept index are in the graph already.
    reply<'backlinks'>(msg.id, graph.backlinks(msg.name));
  } else if (msg.type === 'mentions') {
    void mentions(msg.name).then((found) => reply<'mentions'>(msg.id, found));
  } else if (msg.type === 'tags') {
    reply<'tags'>(msg.id, graph.tags());
  } else if (msg.type === 'tagged') {
    reply<'tagged'>(msg.id, graph.tagged(msg.tag));
  }
};
