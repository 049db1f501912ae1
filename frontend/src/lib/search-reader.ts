/// <reference lib="webworker" />
/**
 * Reads documents for the search worker, so that the requests and their
 * decoding run beside the indexing instead of before it. Gets a list of
 * names, reads them a few at a time and sends back each text with its hash.
 */
import { ApiError, httpApi } from './api';
import { textHash } from './hash';

declare const self: DedicatedWorkerGlobalScope;

export type ToReader = { apiBase: string; names: string[]; concurrency: number };
export type FromReader =
  | { type: 'docs'; docs: Array<{ name: string; content: string; hash: string }> }
  | { type: 'missing'; name: string }
  | { type: 'done' };

self.onmessage = async (event: MessageEvent<ToReader>) => {
  const { apiBase, names, concurrency } = event.data;
  const api = httpApi(apiBase);
  const queue = names.slice();
  let batch: Array<{ name: string; content: string; hash: string }> = [];
  let sentAt = Date.now();
  const send = () => {
    if (batch.length) self.postMessage({ type: 'docs', docs: batch } satisfies FromReader);
    batch = [];
    sentAt = Date.now();
  };
  await Promise.all(
    Array.from({ length: Math.min(concurrency, queue.length) }, async () => {
      for (let name = queue.shift(); name !== undefined; name = queue.shift()) {
        try {
          const content = await api.read(name);
          batch.push({ name, content, hash: textHash(content) });
          if (batch.length >= 50 || Date.now() - sentAt > 100) send();
        } catch (err) {
          // Deleted meanwhile or unreadable: left out. Unreachable: kept as it was.
          if (err instanceof ApiError && !err.unreachable) self.postMessage({ type: 'missing', name } satisfies FromReader);
        }
      }
    }),
  );
  send();
  self.postMessage({ type: 'done' } satisfies FromReader);
};
