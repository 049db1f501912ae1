/** Messages between the page and the search worker. */
import type { Backlink, Tagged } from './knowledge-graph';
import type { SearchHit } from './search-index';
import type { TagCount } from './tags';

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
  | { type: 'remove'; name: string }
  | { type: 'backlinks'; id: number; name: string }
  | { type: 'mentions'; id: number; name: string }
  | { type: 'tags'; id: number }
  | { type: 'tagged'; id: number; tag: string };

/** A plain-text mention of a document's name in another document. */
export interface MentionHit {
  name: string;
  line: number;
  offset: number;
  found: string;
  text: string;
}

/** What each question is answered with. */
export interface Answers {
  query: SearchHit[];
  backlinks: Backlink[];
  mentions: MentionHit[];
  tags: TagCount[];
  tagged: Tagged[];
}

export type FromWorker =
  | { type: 'status'; status: SearchStatus }
  | { type: 'results'; id: number; hits: SearchHit[] }
  | { type: 'answer'; id: number; value: Answers[keyof Answers] }
  /** A document's text was taken or dropped: links and tags may have changed. */
  | { type: 'changed' };
