/**
 * The page's side of the search worker: one per page, started after the
 * first screen. Without workers (or when the worker fails) the status says
 * "failed" and the search panel reads and scans the documents itself.
 */
import type { SearchHit } from './search-index';
import type { Answers, FromWorker, SearchStatus, ToWorker } from './search-protocol';

/** A refresh is asked for at most this often (opening the panel asks for one). */
const refreshEveryMs = 60_000;

export class SearchClient {
  status: SearchStatus = { state: 'starting', done: 0, total: 0, cached: false };
  private readonly listeners = new Set<(s: SearchStatus) => void>();
  private readonly waiting = new Map<number, (value: unknown) => void>();
  private readonly changeListeners = new Set<() => void>();
  private worker: Worker | null = null;
  private nextId = 1;
  private askedAt = Date.now();

  constructor(apiBase: string) {
    try {
      this.worker = new Worker(new URL('./search-worker.ts', import.meta.url), { type: 'module' });
    } catch (err) {
      this.fail(err);
      return;
    }
    this.worker.onmessage = (event: MessageEvent<FromWorker>) => {
      const msg = event.data;
      if (msg.type === 'status') this.setStatus(msg.status);
      else if (msg.type === 'changed') for (const l of this.changeListeners) l();
      else {
        this.waiting.get(msg.id)?.(msg.type === 'results' ? msg.hits : msg.value);
        this.waiting.delete(msg.id);
      }
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.fail(event.message || 'the search worker stopped');
    };
    this.post({ type: 'init', apiBase });
  }

  onStatus(listener: (s: SearchStatus) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  query(query: string, limit = 50): Promise<SearchHit[]> {
    return this.ask<'query'>((id) => ({ type: 'query', id, query, limit }));
  }

  /** Called when a document was indexed anew or dropped (its links and tags may have changed), and after a refresh. */
  onChange(listener: () => void): () => void {
    this.changeListeners.add(listener);
    const offStatus = this.onStatus((s) => s.state === 'ready' && listener());
    return () => {
      this.changeListeners.delete(listener);
      offStatus();
    };
  }

  /** Asks the worker `message` (made with the question's id); see knowledge-queries.ts. */
  ask<K extends keyof Answers>(message: (id: number) => ToWorker): Promise<Answers[K]> {
    if (!this.worker || this.status.state === 'failed') return Promise.resolve([] as Answers[K]);
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve as (value: unknown) => void);
      this.post(message(id));
    });
  }

  /** Asks for a refresh unless one was asked for a short while ago. */
  refreshSoon(): void {
    if (Date.now() - this.askedAt < refreshEveryMs) return;
    this.askedAt = Date.now();
    this.post({ type: 'refresh' });
  }

  /** A document was saved: its text is indexed at once. */
  updated(name: string, content: string): void {
    this.post({ type: 'update', name, content });
  }

  /** A document was deleted (or renamed away). */
  removed(name: string): void {
    this.post({ type: 'remove', name });
  }

  private post(msg: ToWorker): void {
    this.worker?.postMessage(msg);
  }

  private fail(err: unknown): void {
    this.worker?.terminate();
    this.worker = null;
    this.setStatus({ state: 'failed', done: 0, total: 0, cached: false, error: err instanceof Error ? err.message : String(err) });
    for (const resolve of this.waiting.values()) resolve([]);
    this.waiting.clear();
  }

  private setStatus(status: SearchStatus): void {
    this.status = status;
    for (const l of this.listeners) l(status);
  }
}

let client: SearchClient | null = null;

/** The page's search client, started on first use. */
export function searchClient(): SearchClient {
  client ??= new SearchClient(new URL('api', document.baseURI).href);
  return client;
}

/** The client if it was started (saves feed it; they do not start it). */
export function runningSearchClient(): SearchClient | null {
  return client;
}
