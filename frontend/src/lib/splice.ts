/**
 * Writes an edited document back into its original Markdown, changing only
 * the source of the top-level blocks that the edit replaced, inserted or
 * removed. Everything else (the other blocks, the blank lines and link
 * definitions between blocks, text before the first block and after the
 * last) is kept byte for byte.
 *
 * An edit replaces the old blocks `from` to `to` (exclusive) with `text`
 * (Markdown without a line end at its end, in any line ends: it is written
 * with the document's own). `from === to` inserts before block `from`;
 * `text === ''` with `from < to` removes blocks. Edits are given in order and
 * do not overlap.
 *
 * @param original the original text
 * @param blocks   each top-level block's range in `original` (see source-map.ts)
 * @param tight    the blocks are the items of a tight list: inserted ones are not set off by blank lines
 *
 * spliceEdits("a\n\nb\n\nc\n", [{start:0,end:1},{start:3,end:4},{start:6,end:7}], [{ from: 1, to: 2, text: "B" }])
 *   => "a\n\nB\n\nc\n"
 */
import type { Range } from './source-map';

export interface Edit {
  from: number;
  to: number;
  text: string;
}

export function spliceEdits(original: string, blocks: readonly Range[], edits: readonly Edit[], tight = false): string {
  const eol = lineEnd(original);
  // What separates an inserted block from its neighbour: a blank line, or a line end between the items of a tight list.
  const sep = tight ? eol : eol + eol;
  const n = blocks.length;
  // What lies between block k-1 and block k (k = 0: before the first, k = n: after the last).
  const gapStart = (k: number) => (k === 0 ? 0 : blocks[k - 1].end);
  const gapEnd = (k: number) => (k === n ? original.length : blocks[k].start);
  // Definitions and other text that lies between removed blocks is kept.
  const keptBetween = (from: number, to: number): string[] => {
    const kept: string[] = [];
    for (let k = from + 1; k < to; k++) {
      const gap = original.slice(gapStart(k), gapEnd(k)).replace(/^\s+|\s+$/g, '');
      if (gap !== '') kept.push(gap);
    }
    return kept;
  };
  if (n === 0) {
    const text = edits.map((e) => withLineEnd(e.text, eol)).filter((t) => t !== '');
    if (text.length === 0) return original;
    const before = original.replace(/\s+$/, '');
    return (before === '' ? '' : before + eol + eol) + text.join(eol + eol) + eol;
  }
  // Parts are joined once at the end: growing one string would copy a large document over and over.
  const parts: string[] = [];
  let at = 0;
  const copyTo = (offset: number) => {
    if (offset > at) parts.push(original.slice(at, offset));
    at = Math.max(at, offset);
  };
  for (const edit of edits) {
    const text = withLineEnd(edit.text, eol);
    if (edit.from === edit.to) {
      if (text === '') continue;
      if (edit.from < n) {
        copyTo(blocks[edit.from].start);
        parts.push(text + sep);
      } else {
        copyTo(blocks[n - 1].end);
        parts.push(sep + text);
      }
      continue;
    }
    if (text !== '') {
      copyTo(blocks[edit.from].start);
      parts.push([text, ...keptBetween(edit.from, edit.to)].join(eol + eol));
      at = blocks[edit.to - 1].end;
      continue;
    }
    // Removed blocks take one of the gaps next to them along; definitions in it stay.
    if (edit.to < n) {
      const inner = keptBetween(edit.from, edit.to + 1);
      copyTo(blocks[edit.from].start);
      if (inner.length) parts.push(inner.join(eol + eol) + eol + eol);
      at = blocks[edit.to].start;
    } else if (edit.from > 0) {
      const inner = keptBetween(edit.from - 1, n);
      copyTo(blocks[edit.from - 1].end);
      if (inner.length) parts.push(eol + eol + inner.join(eol + eol));
      at = blocks[n - 1].end;
    } else {
      // Everything removed: what is left is the definitions and the text's own end.
      const before = original.slice(0, blocks[0].start).replace(/\s+$/, '');
      const after = original.slice(blocks[n - 1].end).replace(/^\s+|\s+$/g, '');
      const all = [before, ...keptBetween(0, n), after].filter((t) => t !== '');
      return all.length ? all.join(eol + eol) + eol : '';
    }
  }
  copyTo(original.length);
  return parts.join('');
}

/** "\r\n" when every line of the text ends so, else "\n": new text follows the document's own line ends. */
export function lineEnd(text: string): '\n' | '\r\n' {
  return text.includes('\r\n') && !/(^|[^\r])\n/.test(text) ? '\r\n' : '\n';
}

/** Text written with "\n" line ends, given the line end `eol`. */
export function withLineEnd(text: string, eol: '\n' | '\r\n'): string {
  return eol === '\n' ? text : text.replace(/\r?\n/g, eol);
}
