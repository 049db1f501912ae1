/** Messages between the page and the search worker. */
import type { SearchHit } from './search-index';

export interface SearchStatus {
  /** starting: loading the kept index; building: first build (see done/total); failed: no index could be built. */
  state: 'starting' | 'building' | 'ready' | 'failed';
  done: number;
  total: number;
  /** The index came from the browser database. */
  cached: boolean;
  error?: string;
  refreshedAt?: number;
}

export type ToWorker =
  | { type: 'init'; apiBase: string }
  | { type: 'refresh' }
  | { type: 'query'; id: number; query: string; limit: number }
  | { type: 'update'; name: string; content: string }
  | { type: 'remove'; name: string };

export type FromWorker = { type: 'status'; status: SearchStatus } | { type: 'results'; id: number; hits: SearchHit[] };
