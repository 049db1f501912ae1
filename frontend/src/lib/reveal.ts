/**
 * Showing a search hit inside the open document: the block that holds the
 * hit's line is scrolled into view and the query's words in it are marked
 * with a CSS custom highlight (the editor's own DOM is left untouched).
 */
import { queryWords, wordPatterns } from './search-index';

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
export function revealInSource(textarea: HTMLTextAreaElement, line: number, query: string): void {
  const value = textarea.value;
  let start = 0;
  for (let i = 1; i < line; i++) {
    const eol = value.indexOf('\n', start);
    // The text has fewer lines now than when it was indexed.
    if (eol < 0) return;
    start = eol + 1;
  }
  let end = value.indexOf('\n', start);
  if (end < 0) end = value.length;
  const [first] = wordPatterns(queryWords(query));
  first.lastIndex = 0;
  const m = first.exec(value.slice(start, end));
  const from = m ? start + m.index : start;
  textarea.focus();
  textarea.setSelectionRange(from, m ? from + m[0].length : end);
  const lineHeight = parseFloat(getComputedStyle(textarea).lineHeight) || 20;
  textarea.scrollTop = Math.max(0, (line - 5) * lineHeight);
}

export function clearReveal(): void {
  (globalThis.CSS as { highlights?: Map<string, unknown> } | undefined)?.highlights?.delete(highlightName);
}
