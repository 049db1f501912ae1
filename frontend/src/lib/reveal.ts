/**
 * Showing a search hit inside the open document: the block that holds the
 * hit's line is scrolled into view and the query's words in it are marked
 * with a CSS custom highlight (the editor's own DOM is left untouched).
 */
import { queryWords, wordPatterns } from './search-index';
import type { SourceEditor } from '../editor/source-view';

export const highlightName = 'search-hit';

const blocks = 'p, h1, h2, h3, h4, h5, h6, li, td, th, pre, blockquote';

/** How many lines before `line` (1-based) hold every word: the hit is the next such block in the view. */
export function matchOrdinal(text: string, line: number, patterns: readonly RegExp[]): number {
  const lines = text.split('\n', line);
  let n = 0;
  for (let i = 0; i < lines.length - 1; i++) if (holdsAll(lines[i], patterns)) n++;
  return n;
}

function holdsAll(text: string, patterns: readonly RegExp[]): boolean {
  return patterns.every((p) => {
    p.lastIndex = 0;
    return p.test(text);
  });
}

/** Marks and scrolls to the hit in the rich view. Returns false when no block holds the words. */
export function revealInRich(root: HTMLElement, text: string, line: number, query: string): boolean {
  const patterns = wordPatterns(queryWords(query));
  if (patterns.length === 0) return false;
  const leaves = [...root.querySelectorAll<HTMLElement>(blocks)].filter((el) => !el.querySelector(blocks));
  const matching = leaves.filter((el) => holdsAll(el.textContent ?? '', patterns));
  const target = matching[Math.min(matchOrdinal(text, line, patterns), matching.length - 1)];
  if (!target) return false;
  target.scrollIntoView({ block: 'center' });
  markWords(target, patterns);
  return true;
}

function markWords(el: HTMLElement, patterns: readonly RegExp[]): void {
  const registry = (globalThis.CSS as { highlights?: Map<string, unknown> } | undefined)?.highlights;
  const HighlightCtor = (globalThis as { Highlight?: new (...r: Range[]) => unknown }).Highlight;
  if (!registry || !HighlightCtor) return;
  // The block's text nodes, with where each starts in the block's text.
  const nodes: Array<{ node: Text; start: number }> = [];
  let full = '';
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push({ node: n as Text, start: full.length });
    full += (n as Text).data;
  }
  const at = (offset: number, end: boolean) => {
    for (let i = nodes.length - 1; i >= 0; i--) {
      if (nodes[i].start < offset || (!end && nodes[i].start === offset)) return { node: nodes[i].node, offset: offset - nodes[i].start };
    }
    return { node: nodes[0].node, offset: 0 };
  };
  const ranges: Range[] = [];
  for (const p of patterns) {
    p.lastIndex = 0;
    for (let m = p.exec(full); m; m = p.exec(full)) {
      if (m[0].length === 0) {
        p.lastIndex++;
        continue;
      }
      const from = at(m.index, false);
      const to = at(m.index + m[0].length, true);
      const range = document.createRange();
      range.setStart(from.node, from.offset);
      range.setEnd(to.node, to.offset);
      ranges.push(range);
    }
  }
  registry.set(highlightName, new HighlightCtor(...ranges));
}

/** Selects the hit's words in the source view and scrolls there. */
export function revealInSource(source: Pick<SourceEditor, 'text' | 'select'>, line: number, query: string): void {
  const hit = sourceHit(source.text(), line, query);
  if (hit) source.select(hit.from, hit.to, { focus: true });
}

/**
 * Where a hit on `line` (counted from 1) lies in `text`: the first of the
 * query's words on that line, or the whole line when none is found there;
 * null when the text has fewer lines now than when it was indexed.
 */
export function sourceHit(text: string, line: number, query: string): { from: number; to: number } | null {
  let start = 0;
  for (let i = 1; i < line; i++) {
    const eol = text.indexOf('\n', start);
    if (eol < 0) return null;
    start = eol + 1;
  }
  let end = text.indexOf('\n', start);
  if (end < 0) end = text.length;
  const [first] = wordPatterns(queryWords(query));
  first.lastIndex = 0;
  const m = first.exec(text.slice(start, end));
  return m ? { from: start + m.index, to: start + m.index + m[0].length } : { from: start, to: end };
}

export function clearReveal(): void {
  (globalThis.CSS as { highlights?: Map<string, unknown> } | undefined)?.highlights?.delete(highlightName);
}
