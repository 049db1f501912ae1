/** Full-text search over documents that were fetched on demand. */
export interface SearchHit {
  name: string;
  /** 1-based line number. */
  line: number;
  /** The matching line, cut to a readable length around the match. */
  text: string;
  /** Where the match starts and ends within `text`. */
  start: number;
  end: number;
}

const context = 60;

export function searchDocuments(docs: ReadonlyMap<string, string>, query: string, limit = 200, perDocument = 5): SearchHit[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return [];
  const hits: SearchHit[] = [];
  for (const [name, content] of docs) {
    const lower = content.toLowerCase();
    let found = 0;
    let at = lower.indexOf(needle);
    while (at >= 0 && found < perDocument && hits.length < limit) {
      const lineStart = lower.lastIndexOf('\n', at - 1) + 1;
      let lineEnd = lower.indexOf('\n', at);
      if (lineEnd < 0) lineEnd = content.length;
      const from = Math.max(lineStart, at - context);
      const to = Math.min(lineEnd, at + needle.length + context);
      const prefix = from > lineStart ? '…' : '';
      hits.push({
        name,
        line: countLines(content, lineStart),
        text: prefix + content.slice(from, to) + (to < lineEnd ? '…' : ''),
        start: prefix.length + at - from,
        end: prefix.length + at - from + needle.length,
      });
      found++;
      // One hit per line is enough.
      at = lower.indexOf(needle, lineEnd);
    }
    if (hits.length >= limit) break;
  }
  return hits;
}

function countLines(text: string, upTo: number): number {
  let n = 1;
  for (let i = text.indexOf('\n'); i >= 0 && i < upTo; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

/** Document names matching a filter: every word of it, in any order, case-insensitively. */
export function filterNames(names: readonly string[], filter: string): string[] {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return names as string[];
  return names.filter((name) => {
    const lower = name.toLowerCase();
    return words.every((w) => lower.includes(w));
  });
}
