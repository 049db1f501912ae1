/**
 * Where each top-level block of a Markdown text is, taken from the positions
 * that the Markdown parser (remark/mdast) puts on every node.
 *
 * A block's range runs from its first character to the end of its last line's
 * content (the line end and the blank lines after it are not part of it; they
 * belong to the gap before the next block). Link reference definitions have no
 * block of their own in the editor: they stay in the gaps, as written.
 *
 *   mapBlocks(parse("a\n\n[x]: /u\n\nb\n"), text)
 *     => blocks [{ start: 0, end: 1 }, { start: 12, end: 13 }], definitions [{ start: 3, end: 10 }]
 *
 * For an edit inside one block, `textMap` tells for each character of the
 * block's visible text (the text the editor shows, without markup) where it
 * is in the source, so that typed text can be put straight into the source.
 */
export interface Range {
  start: number;
  end: number;
}

/** A text-bearing leaf of the tree: its value and where it was written. */
export interface Leaf {
  kind: 'text' | 'inlineCode' | 'code';
  value: string;
  start: number;
  end: number;
}

export interface Block extends Range {
  leaves: Leaf[];
  /** A list's items. */
  items?: Block[];
}

export interface SourceMap {
  blocks: Block[];
  /** Link reference and footnote definitions: what a block on its own needs to read the same. */
  definitions: Range[];
}

import { wikiLinkRanges } from './wiki-links';

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
  position?: { start: { offset?: number }; end: { offset?: number } };
}

/** The map of a parsed tree, or null when a block has no position (it cannot be mapped). */
export function mapBlocks(tree: MdNode): SourceMap | null {
  const blocks: Block[] = [];
  const definitions: Range[] = [];
  for (const child of tree.children ?? []) {
    const range = rangeOf(child);
    if (!range) return null;
    if (child.type === 'definition' || child.type === 'footnoteDefinition') definitions.push(range);
    if (child.type === 'definition') continue;
    const block: Block = { ...range, leaves: leavesOf(child) };
    if (child.type === 'list') {
      const items = (child.children ?? []).map((item) => {
        const at = rangeOf(item);
        return at ? { ...at, leaves: leavesOf(item) } : null;
      });
      if (items.every((item) => item !== null)) block.items = items as Block[];
    }
    blocks.push(block);
  }
  return { blocks, definitions };
}

function rangeOf(node: MdNode): Range | null {
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  return typeof start === 'number' && typeof end === 'number' ? { start, end } : null;
}

function leavesOf(node: MdNode): Leaf[] {
  const leaves: Leaf[] = [];
  const stack: MdNode[] = [node];
  while (stack.length) {
    const next = stack.pop()!;
    if ((next.type === 'text' || next.type === 'inlineCode' || next.type === 'code') && typeof next.value === 'string') {
      const range = rangeOf(next);
      if (range) leaves.push({ kind: next.type, value: next.value, ...range });
      else leaves.push({ kind: next.type, value: next.value, start: -1, end: -1 });
    } else if (next.children) {
      for (let i = next.children.length - 1; i >= 0; i--) stack.push(next.children[i]);
    }
  }
  return leaves;
}

// A soft line break (with the spaces before it) is shown as a break, not as text.
const softBreak = /[\t ]*(?:\r?\n|\r)/g;

/**
 * The visible text of a block and, for each of its characters, its offset in
 * `source`; null when a leaf cannot be lined up with its source.
 */
export function textMap(block: Block, source: string): { text: string; offsets: Int32Array } | null {
  const texts: string[] = [];
  const offsets: number[] = [];
  for (const leaf of block.leaves) {
    if (leaf.start < 0) return null;
    const aligned = alignLeaf(leaf, source);
    if (!aligned) return null;
    if (leaf.kind === 'text') {
      // Drop what the editor shows as a break, or as a wiki link (an atom without text).
      const shown = new Uint8Array(leaf.value.length).fill(1);
      softBreak.lastIndex = 0;
      for (let m = softBreak.exec(leaf.value); m; m = softBreak.exec(leaf.value)) shown.fill(0, m.index, m.index + m[0].length);
      for (const [from, to] of wikiLinkRanges(leaf.value)) shown.fill(0, from, to);
      let text = '';
      for (let i = 0; i < leaf.value.length; i++) {
        if (!shown[i]) continue;
        text += leaf.value[i];
        offsets.push(aligned[i]);
      }
      texts.push(text);
    } else {
      texts.push(leaf.value);
      for (let i = 0; i < leaf.value.length; i++) offsets.push(aligned[i]);
    }
  }
  return { text: texts.join(''), offsets: Int32Array.from(offsets) };
}

/**
 * Lines a leaf's value up with its source: escapes, character references,
 * fences, code spans' backticks and the prefixes of continuation lines
 * (indentation, "> ") appear in the source only.
 */
function alignLeaf(leaf: Leaf, source: string): number[] | null {
  const { value } = leaf;
  let j = leaf.start;
  const end = leaf.end;
  if (leaf.kind === 'code' && /^ {0,3}(?:`{3,}|~{3,})/.test(source.slice(j, j + 8))) {
    // A fenced block: the value starts on the line after the opening fence.
    const nl = source.indexOf('\n', j);
    if (nl < 0 || nl >= end) return value === '' ? [] : null;
    j = nl + 1;
  } else if (leaf.kind === 'inlineCode') {
    while (j < end && source[j] === '`') j++;
    if (source[j] === ' ' && value[0] !== ' ') j++;
  }
  const out: number[] = new Array(value.length);
  let lineStart = leaf.kind === 'code';
  for (let i = 0; i < value.length; ) {
    if (j >= end) return null;
    const c = source[j];
    const v = value[i];
    // A character reference stands for one character (two for a surrogate pair).
    const reference = c === '&' ? /^&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/.exec(source.slice(j, j + 40)) : null;
    if (reference && !value.startsWith(reference[0], i)) {
      const width = v.charCodeAt(0) >= 0xd800 && v.charCodeAt(0) < 0xdc00 ? 2 : 1;
      for (let k = 0; k < width && i < value.length; k++) out[i++] = j;
      j += reference[0].length;
      lineStart = false;
      continue;
    }
    if (c === v && !(lineStart && (c === ' ' || c === '\t') && leaf.kind !== 'code')) {
      out[i++] = j++;
      lineStart = v === '\n';
      continue;
    }
    if (lineStart && (c === ' ' || c === '\t' || c === '>')) {
      j++;
      continue;
    }
    lineStart = false;
    if (c === '\\' && source[j + 1] === v) {
      j++;
      continue;
    }
    if (v === ' ' && (c === '\n' || c === '\r') && leaf.kind === 'inlineCode') {
      out[i++] = j++;
      if (c === '\r' && source[j] === '\n') j++;
      lineStart = true;
      continue;
    }
    if (c === '\r' && v === '\n') {
      j++;
      continue;
    }
    return null;
  }
  return out;
}
