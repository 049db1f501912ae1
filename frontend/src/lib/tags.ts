/**
 * "#tags" in the Markdown text: "#" then letters, digits, "_", "-" or "/"
 * (at least one letter or "_"), at the start of a line or after a space or
 * "(", as the rich view shows them. Tags in code, in addresses and in link
 * targets are not tags. "#a/b" is the tag "a/b", nested under "a".
 *
 *   extractTags("#idea about #work/q1") => [{ tag: "idea", line: 1, ... }, { tag: "work/q1", line: 1, ... }]
 */
import { blank, proseLines, shownLine } from './markdown-scan';

export interface TagRef {
  /** Without the "#", as written. */
  tag: string;
  line: number;
  text: string;
}

const tagPattern = /(^|[\s(])#([\p{L}\p{N}_/-]*[\p{L}_][\p{L}\p{N}_/-]*)/gu;
/** What is blanked out before looking for tags: link targets, autolinks and bare addresses. */
const addresses = [/\]\([^)\n]*\)/g, /<[^<>\s]*>/g, /\b[a-z][a-z0-9+.-]*:\/\/\S+/gi, /^ {0,3}\[[^\]]+\]:.*$/g];

/** Every tag in `content`, in the order written. */
export function extractTags(content: string): TagRef[] {
  const out: TagRef[] = [];
  if (!content.includes('#')) return out;
  for (const { line, text, masked } of proseLines(content)) {
    if (!masked.includes('#')) continue;
    let plain = masked;
    for (const pattern of addresses) {
      pattern.lastIndex = 0;
      for (let m = pattern.exec(plain); m; m = pattern.exec(plain)) plain = blank(plain, m.index, m.index + m[0].length);
    }
    tagPattern.lastIndex = 0;
    for (let m = tagPattern.exec(plain); m; m = tagPattern.exec(plain)) {
      // "#a/" and "#a//b" name "a" and "a/b": empty levels are dropped.
      const tag = m[2].split('/').filter(Boolean).join('/');
      if (tag) out.push({ tag, line, text: shownLine(text, m.index) });
    }
  }
  return out;
}

/** The tag and every tag it is nested in: "a/b/c" => ["a", "a/b", "a/b/c"]. */
export function tagPath(tag: string): string[] {
  const parts = tag.split('/');
  return parts.map((_, i) => parts.slice(0, i + 1).join('/'));
}

/** True when `tag` is `group` or nested under it. */
export function tagWithin(tag: string, group: string): boolean {
  return tag === group || tag.startsWith(group + '/');
}

export interface TagCount {
  tag: string;
  /** Documents holding the tag or a tag nested under it. */
  count: number;
  /** Depth: 0 for "a", 1 for "a/b". */
  depth: number;
}

/**
 * The tags of a collection as a tree in reading order: each tag followed by
 * those nested under it, each with the number of documents that hold it.
 * `docs` gives each document's distinct tags.
 */
export function tagTree(docs: Iterable<readonly string[]>): TagCount[] {
  const counts = new Map<string, number>();
  for (const tags of docs) {
    const seen = new Set<string>();
    for (const tag of tags) for (const t of tagPath(tag)) seen.add(t);
    for (const t of seen) counts.set(t, (counts.get(t) ?? 0) + 1);
  }
  // Sorting by the path's levels puts "a/b" right after "a" and before "a-b".
  const key = (t: string) => t.toLowerCase().split('/');
  return [...counts.keys()]
    .sort((x, y) => {
      const a = key(x);
      const b = key(y);
      for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
      return a.length - b.length || (x < y ? -1 : x > y ? 1 : 0);
    })
    .map((tag) => ({ tag, count: counts.get(tag)!, depth: tag.split('/').length - 1 }));
}
