/**
 * What the history keeps: every text of a document that the server
 * confirmed or the editor loaded is a version; per document the last 50
 * are kept, at most 5 MiB of them, and at most 100 MiB in all, the oldest
 * dropped first. Deleted documents are kept for 30 days.
 *
 * The rules are pure functions over the versions' sizes and times; the
 * browser database (history-store.ts) applies them after each write.
 */
export interface VersionMeta {
  id: number;
  name: string;
  /** When it was kept (ms since the epoch). */
  at: number;
  /** Its size in bytes (UTF-8). */
  size: number;
}

export interface Limits {
  perDocument: number;
  perDocumentBytes: number;
  totalBytes: number;
}

export const historyLimits: Limits = { perDocument: 50, perDocumentBytes: 5 * 1024 * 1024, totalBytes: 100 * 1024 * 1024 };

/** How long a deleted document is kept. */
export const trashDays = 30;
const dayMs = 24 * 60 * 60 * 1000;

/** The versions to drop so that every limit holds, oldest first within each limit. */
export function versionsToDrop(versions: readonly VersionMeta[], limits: Limits = historyLimits): number[] {
  const newestFirst = [...versions].sort((a, b) => b.at - a.at || b.id - a.id);
  const drop = new Set<number>();
  const perDoc = new Map<string, { count: number; bytes: number }>();
  for (const v of newestFirst) {
    const used = perDoc.get(v.name) ?? { count: 0, bytes: 0 };
    if (used.count >= limits.perDocument || used.bytes + v.size > limits.perDocumentBytes) {
      drop.add(v.id);
      // Once one is dropped every older one goes too: the history has no gaps.
      used.count = limits.perDocument;
    } else {
      used.count++;
      used.bytes += v.size;
    }
    perDoc.set(v.name, used);
  }
  let total = 0;
  for (const v of newestFirst) if (!drop.has(v.id)) total += v.size;
  for (let i = newestFirst.length - 1; i >= 0 && total > limits.totalBytes; i--) {
    const v = newestFirst[i];
    if (drop.has(v.id)) continue;
    drop.add(v.id);
    total -= v.size;
  }
  return newestFirst.filter((v) => drop.has(v.id)).map((v) => v.id).reverse();
}

/** True when a document deleted at `deletedAt` is no longer kept at `now`. */
export function trashExpired(deletedAt: number, now: number): boolean {
  return now - deletedAt > trashDays * dayMs;
}

/** The size of a text in bytes as the server stores it (UTF-8). */
export function utf8Size(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    // Two bytes up to U+07FF, three above; a surrogate pair (two units) is four.
    if (c >= 0x80) bytes += c >= 0x800 && (c < 0xd800 || c > 0xdfff) ? 2 : 1;
  }
  return bytes;
}
