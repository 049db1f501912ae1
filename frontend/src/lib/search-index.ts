/**
 * The full-text index behind the search panel (MiniSearch), and how a hit is
 * shown: every word of the query must occur in the document, in any order,
 * the last one as a prefix (it may still be being typed); documents with a
 * line that holds all the words rank first; each hit shows the best line
 * with the words marked.
 */
import MiniSearch from 'minisearch';

/** The tokenizer MiniSearch uses by default: words are split at spaces and punctuation. */
const separators = /[\n\r\p{Z}\p{P}]+/u;

export interface IndexedDoc {
  id: string;
  content: string;
}

const indexOptions = { fields: ['id', 'content'], idField: 'id', storeFields: [] };

export function createIndex(): MiniSearch<IndexedDoc> {
  return new MiniSearch<IndexedDoc>(indexOptions);
}

export function loadIndex(json: string): MiniSearch<IndexedDoc> {
  return MiniSearch.loadJSON<IndexedDoc>(json, indexOptions);
}

/** The terms MiniSearch looks up for a query: its words split and folded as the index does. */
export function indexTerms(query: string): string[] {
  const tokenize = MiniSearch.getDefault('tokenize') as (text: string) => string[];
  const processTerm = MiniSearch.getDefault('processTerm') as (term: string) => string | string[] | null | undefined | false;
  return tokenize(query).flatMap((word) => processTerm(word) || []);
}

/** The words of a query, lower-cased, in the order typed. */
export function queryWords(query: string): string[] {
  return query.toLowerCase().split(separators).filter(Boolean);
}

/** One pattern per word: a whole word; the last word may be the start of one (the whole word is matched). */
export function wordPatterns(words: readonly string[], lastIsPrefix = true): RegExp[] {
  return words.map((word, i) => {
    const escaped = word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const end = lastIsPrefix && i === words.length - 1 ? '[\\p{L}\\p{N}]*' : '(?![\\p{L}\\p{N}])';
    return new RegExp(`(?<![\\p{L}\\p{N}])${escaped}${end}`, 'giu');
  });
}

export interface SearchHit {
  name: string;
  /** 1-based line number; 0 when only the name matched. */
  line: number;
  /** The line, cut to a readable length around the first match. */
  text: string;
  /** Where the words are within `text`, sorted. */
  ranges: Array<[number, number]>;
  /** True when this line holds every word. */
  allOnLine: boolean;
  score: number;
}

const context = 60;
const maxLine = 200;

/** The line of `content` that holds the most words of the query (the first such line), with the words' places. */
export function bestLine(content: string, patterns: readonly RegExp[]): Omit<SearchHit, 'name' | 'score'> | null {
  let best: { line: number; start: number; end: number; count: number } | null = null;
  let lineNo = 0;
  for (let start = 0; start <= content.length; ) {
    let end = content.indexOf('\n', start);
    if (end < 0) end = content.length;
    lineNo++;
    const line = content.slice(start, end);
    let count = 0;
    for (const p of patterns) {
      p.lastIndex = 0;
      if (p.test(line)) count++;
    }
    if (count > 0 && (!best || count > best.count)) {
      best = { line: lineNo, start, end, count };
      if (count === patterns.length) break;
    }
    start = end + 1;
  }
  if (!best) return null;
  const line = content.slice(best.start, best.end).replace(/\r$/, '');
  const ranges: Array<[number, number]> = [];
  for (const p of patterns) {
    p.lastIndex = 0;
    for (let m = p.exec(line); m; m = p.exec(line)) {
      ranges.push([m.index, m.index + m[0].length]);
      if (m[0].length === 0) p.lastIndex++;
    }
  }
  ranges.sort((a, b) => a[0] - b[0]);
  // Cut long lines around the first match.
  const first = ranges[0]?.[0] ?? 0;
  const from = line.length > maxLine ? Math.max(0, first - context) : 0;
  const to = Math.min(line.length, from + maxLine);
  const prefix = from > 0 ? '…' : '';
  const text = prefix + line.slice(from, to) + (to < line.length ? '…' : '');
  const shift = prefix.length - from;
  return {
    line: best.line,
    text,
    ranges: ranges.filter(([s, e]) => s >= from && e <= to).map(([s, e]) => [s + shift, e + shift]),
    allOnLine: best.count === patterns.length,
  };
}

/**
 * Runs a query: MiniSearch finds the documents that hold every word and
 * ranks them (BM25, a word in the name counting double); documents with a
 * line holding all the words come before the others.
 */
export function searchIndex(index: MiniSearch<IndexedDoc>, contentOf: (name: string) => string | undefined, query: string, limit = 50): SearchHit[] {
  return hitsFor(rankDocuments(index, query, limit), contentOf, query, limit);
}

export interface Ranked {
  name: string;
  score: number;
}

/** The documents holding every word, best first; only those worth a look line by line (a few times `limit`). */
export function rankDocuments(index: MiniSearch<IndexedDoc>, query: string, limit = 50): Ranked[] {
  const words = queryWords(query);
  if (words.length === 0) return [];
  const found = index.search(words.join(' '), {
    combineWith: 'AND',
    prefix: (_term, i, terms) => i === terms.length - 1,
    boost: { id: 2 },
  });
  return found.slice(0, limit * 4).map((r) => ({ name: String(r.id), score: r.score }));
}

/** The hits for ranked documents: each one's best line; documents with a line holding every word first. */
export function hitsFor(ranked: readonly Ranked[], contentOf: (name: string) => string | undefined, query: string, limit = 50): SearchHit[] {
  const patterns = wordPatterns(queryWords(query));
  const hits: SearchHit[] = [];
  for (const result of ranked) {
    const name = result.name;
    const line = bestLine(contentOf(name) ?? '', patterns) ?? { line: 0, text: '', ranges: [], allOnLine: false };
    hits.push({ name, ...line, score: result.score });
  }
  hits.sort((a, b) => Number(b.allOnLine) - Number(a.allOnLine) || b.score - a.score || a.name.localeCompare(b.name));
  return hits.slice(0, limit);
}
