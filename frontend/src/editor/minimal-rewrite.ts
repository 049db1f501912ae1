/**
 * The smallest rewrite of a Markdown text that gives an edited document.
 *
 * The edited document's top-level blocks are paired with the loaded ones (a
 * transaction keeps untouched blocks as the same objects; a block edited
 * back to what it was compares equal). Each block that changed is written
 * anew in its own range of the source (see lib/splice.ts). A block whose
 * structure is unchanged and whose text changed in one place (typing,
 * deleting, pasting plain text) is patched in its source: the rest of the
 * block keeps its bytes, and the new text is written without escapes where it
 * reads back the same without them. Other changed blocks are written by the
 * Markdown writer.
 */
import { Fragment, type Node as ProseNode } from '@milkdown/kit/prose/model';
import type { Options } from 'mdast-util-to-markdown';
import { type Block, type SourceMap, textMap } from '../lib/source-map';
import { keepLinkForms, restyle, styleOf } from './block-style';
import { type Edit, lineEnd, spliceEdits } from '../lib/splice';
import { mathSource } from '../lib/math-syntax';

export interface Rewriter {
  /** Markdown for blocks, without the line end at the end; `style` overrides the writer's defaults. */
  write(nodes: readonly ProseNode[], style?: Options): string;
  /** The blocks that `markdown` reads as. */
  read(markdown: string): ProseNode;
}

export interface Loaded {
  text: string;
  doc: ProseNode;
  map: SourceMap;
  /** For the items of a list: what makes items written anew a list again, and how deep they are in it. */
  wrap?: (nodes: ProseNode[], at: number) => ProseNode;
  depth?: number;
  style?: Options;
}

/** The text for `doc`, written into `loaded.text` with the fewest changed bytes this knows how to make. */
export function rewrite(loaded: Loaded, doc: ProseNode, rewriter: Rewriter, tight = false): string {
  const edits: Edit[] = [];
  for (const run of changedRuns(loaded.doc, doc)) {
    if (run.nodes.length === run.to - run.from) {
      // One new block for each old one: each keeps its own range, the gaps between them stay.
      run.nodes.forEach((node, i) => {
        const at = run.from + i;
        edits.push({ from: at, to: at + 1, text: rewriteBlock(loaded, at, node, rewriter, run.at + i) });
      });
    } else {
      const text = run.nodes.length ? writeRun(loaded, run, rewriter) : '';
      edits.push({ from: run.from, to: run.to, text });
    }
  }
  return spliceEdits(loaded.text, loaded.map.blocks, edits, tight);
}

/** New blocks for old ones (blocks joined or split): written in the style of the first old block where it has their type. */
function writeRun(loaded: Loaded, run: Run, rewriter: Rewriter): string {
  const first = run.from < run.to ? loaded.doc.child(run.from) : null;
  const single = run.nodes.length === 1 && first?.type === run.nodes[0].type && !loaded.wrap;
  if (!single) {
    const written = writeNodes(loaded, run.nodes, run.at, rewriter);
    const linked = first ? keepLinkForms(written, loaded.text.slice(loaded.map.blocks[run.from].start, loaded.map.blocks[run.to - 1].end), definitionSources(loaded)) : written;
    return fewerEscapes(loaded, linked === written || readsAs(loaded, linked, run.nodes, rewriter) ? linked : written, run.nodes, rewriter);
  }
  const block = loaded.map.blocks[run.from];
  const source = loaded.text.slice(block.start, block.end);
  const node = run.nodes[0];
  const written = writeNodes(loaded, [node], run.at, rewriter, styleOf(source, node.type.name));
  const runSource = loaded.text.slice(block.start, loaded.map.blocks[run.to - 1].end);
  const styled = keepLinkForms(restyle(written, source, first!, node), runSource, definitionSources(loaded));
  return fewerEscapes(loaded, styled === written || readsAs(loaded, styled, [node], rewriter) ? styled : written, [node], rewriter);
}

function writeNodes(loaded: Loaded, nodes: ProseNode[], at: number, rewriter: Rewriter, style?: Options): string {
  return rewriter.write(loaded.wrap ? [loaded.wrap(nodes, at)] : nodes, { ...loaded.style, ...style });
}

interface Run {
  from: number;
  to: number;
  /** Where the new blocks start in the new document. */
  at: number;
  nodes: ProseNode[];
}

/** The runs of new blocks that replace runs of old ones (either may be empty), in order. */
export function changedRuns(loaded: ProseNode, doc: ProseNode): Run[] {
  const index = new Map<ProseNode, number>();
  loaded.forEach((child, _offset, i) => index.set(child, i));
  const runs: Run[] = [];
  let run: ProseNode[] = [];
  let next = 0;
  let position = 0;
  const flush = (upTo: number) => {
    if (run.length || upTo > next) runs.push({ from: next, to: upTo, at: position - run.length, nodes: run });
    run = [];
  };
  doc.forEach((child) => {
    position++;
    let match = index.get(child);
    if (match === undefined && next < loaded.childCount && loaded.child(next).eq(child)) match = next;
    if (match !== undefined && match >= next) {
      position--;
      flush(match);
      position++;
      next = match + 1;
    } else {
      run.push(child);
    }
  });
  flush(loaded.childCount);
  return runs;
}

/** The visible text of a node: its text nodes, without breaks and atoms. */
function plainText(node: ProseNode): string {
  const parts: string[] = [];
  node.descendants((child) => {
    if (child.isText) parts.push(child.text!);
    return true;
  });
  return parts.join('');
}

/** How many characters of visible text come before `pos` in `node`'s content. */
function textBefore(node: ProseNode, pos: number): number {
  return node.textBetween(0, pos, '', () => '').length;
}

// Characters that can start or end Markdown syntax inside a line.
const special = /[\\`*_[\]<>!#|~&()]/g;
// A backslash escape as the writer puts them.
const escape = /\\[!-/:-@[-`{-~]/g;

/** One block written anew, in the style of its old source; the escapes it does not need are left out. */
function rewriteBlock(loaded: Loaded, index: number, node: ProseNode, rewriter: Rewriter, at: number): string {
  const old = loaded.doc.child(index);
  const block = loaded.map.blocks[index];
  const source = loaded.text.slice(block.start, block.end);
  const same = old.type === node.type;
  if (same && block.items && !loaded.wrap) {
    const spliced = rewriteItems(loaded, block, old, node, rewriter);
    if (spliced !== null) return spliced;
  }
  const patched = patch(loaded, index, node, rewriter);
  if (patched !== null) return patched;
  const written = writeNodes(loaded, [node], at, rewriter, same && !loaded.wrap ? styleOf(source, node.type.name) : {});
  const styled = same ? restyle(written, source, old, node, definitionSources(loaded)) : written;
  // What the writer's options cannot say is fixed up afterwards; it must still read the same.
  return fewerEscapes(loaded, styled === written || readsAs(loaded, styled, [node], rewriter) ? styled : written, [node], rewriter);
}

/**
 * A list edited item by item: the items that did not change keep their
 * source, each changed or new one is written with the list's bullet or the
 * number it had (new ones continue the numbering of the item before).
 */
function rewriteItems(loaded: Loaded, block: Block, old: ProseNode, list: ProseNode, rewriter: Rewriter): string | null {
  const items = block.items!;
  if (items.length !== old.childCount) return null;
  const source = loaded.text.slice(block.start, block.end);
  const style = styleOf(source, list.type.name);
  const numbers = items.map((item) => Number(/^[ \t]*(\d+)/.exec(loaded.text.slice(item.start, item.end))?.[1] ?? NaN));
  const step = numbers.length > 1 && Number.isFinite(numbers[1] - numbers[0]) ? numbers[1] - numbers[0] : 1;
  const runs = changedRuns(old, list);
  // The number each item of the new list is written with.
  const numberAt: number[] = [];
  const oldIndex = new Map<number, number>();
  for (const run of runs) if (run.nodes.length === run.to - run.from) run.nodes.forEach((_, i) => oldIndex.set(run.at + i, run.from + i));
  const keptAt = new Map<ProseNode, number>();
  old.forEach((item, _o, i) => keptAt.set(item, i));
  list.forEach((item, _o, i) => {
    const from = keptAt.get(item) ?? oldIndex.get(i);
    numberAt.push(from !== undefined && Number.isFinite(numbers[from]) ? numbers[from] : i === 0 ? Number(list.attrs.order ?? 1) : numberAt[i - 1] + step);
  });
  const ordered = list.type.name === 'ordered_list';
  const itemsLoaded: Loaded = {
    text: loaded.text,
    doc: old,
    map: { blocks: items, definitions: loaded.map.definitions },
    depth: 1,
    style: { ...style, incrementListMarker: step === 1 },
    wrap: (nodes, at) => list.type.create(ordered ? { ...list.attrs, order: numberAt[at] } : list.attrs, nodes),
  };
  const gap = items.length > 1 ? loaded.text.slice(items[0].end, items[1].start) : '';
  const tight = items.length > 1 ? !/\n[ \t]*\r?\n/.test(gap) : !list.attrs.spread;
  const whole = rewrite(itemsLoaded, list, rewriter, tight);
  const written = whole.slice(block.start, whole.length - (loaded.text.length - block.end));
  return readsAs(loaded, written, [list], rewriter) ? written : null;
}

/** `markdown` without the backslash escapes that it reads the same without. */
function fewerEscapes(loaded: Loaded, markdown: string, nodes: readonly ProseNode[], rewriter: Rewriter, around: (text: string) => string = (text) => text): string {
  const at = [...markdown.matchAll(escape)].map((m) => m.index);
  if (at.length === 0) return markdown;
  const reads = (text: string) => readsAs(loaded, around(text), nodes, rewriter);
  const without = (keep: ReadonlySet<number>) => {
    let out = '';
    let last = 0;
    for (const i of at) {
      if (keep.has(i)) continue;
      out += markdown.slice(last, i);
      last = i + 1;
    }
    return out + markdown.slice(last);
  };
  const none = without(new Set());
  if (reads(none)) return none;
  if (at.length > 24 || !reads(markdown)) return markdown;
  // Leave the escapes out one at a time, keeping each that is needed.
  const keep = new Set(at);
  for (const i of at) {
    keep.delete(i);
    if (!reads(without(keep))) keep.add(i);
  }
  return without(keep);
}

/**
 * Where the content of `a` and `b` differ: from `start` to `endA` in `a` and
 * to `endB` in `b`; null when they do not. Repeated text makes the ends fall
 * before the start: the change is then taken as starting there.
 */
export function changedRange(a: ProseNode, b: ProseNode): { start: number; endA: number; endB: number } | null {
  const start = a.content.findDiffStart(b.content);
  const ends = a.content.findDiffEnd(b.content);
  if (start == null || !ends) return null;
  let { a: endA, b: endB } = ends;
  if (endA < start) {
    endB += start - endA;
    endA = start;
  }
  if (endB < start) {
    endA += start - endB;
    endB = start;
  }
  return { start, endA, endB };
}

/**
 * The block's source with the one changed stretch replaced, or null when the
 * edit is not a change of inline content in one place (or of a task's box) or
 * no patch reads back as the edited block.
 */
function patch(loaded: Loaded, index: number, edited: ProseNode, rewriter: Rewriter): string | null {
  const old = loaded.doc.child(index);
  const block: Block = loaded.map.blocks[index];
  if (old.type !== edited.type) return null;
  const mapped = textMap(block, loaded.text);
  if (!mapped || mapped.text !== plainText(old) || mapped.text.length === 0) return null;
  const range = changedRange(old, edited);
  if (!range) return null;
  const { start, endA, endB } = range;
  const $start = old.resolve(start);
  const $endA = old.resolve(endA);
  const $startB = edited.resolve(start);
  const $endB = edited.resolve(endB);
  const source = loaded.text.slice(block.start, block.end);
  const { offsets } = mapped;
  const textCount = mapped.text.length;
  const tStart = textBefore(old, start);
  if ($start.parent !== $endA.parent || !$start.parent.isTextblock || $startB.parent !== $endB.parent) {
    return toggleTask(loaded, index, edited, rewriter, source, offsets, tStart);
  }
  const tEnd = textBefore(old, endA);
  const inline = $startB.parent.content.cut($startB.parentOffset, $endB.parentOffset);
  let plain = true;
  inline.forEach((child) => {
    if (!child.isText || !child.sameMarkup($start.parent.type.schema.text('x', $start.marks()))) plain = false;
  });
  const texts: string[] = [];
  if (plain) {
    const text = inline.size ? plainText($startB.parent.copy(inline)) : '';
    texts.push(text);
    const escaped = text.replace(special, '\\$&');
    if (escaped !== text) texts.push(escaped);
  }
  if (!plain || texts.length === 1) {
    const written = rewriter.write([edited.type.schema.nodes.paragraph.create(null, inline)]);
    texts.push(written.replace(escape, (m) => m.slice(1)), written);
  }
  // Where the stretch starts in the source: after the character before it, or
  // at the one after it (they differ across markup, such as the "**" that
  // closes strong text); and where it ends, likewise.
  const after = (t: number) => (t > 0 ? offsets[t - 1] + 1 : block.start);
  const before = (t: number) => (t < textCount ? offsets[t] : block.end);
  const froms = new Set([after(tStart), before(tStart)]);
  const tos = new Set([after(tEnd), before(tEnd)]);
  // A stretch that starts or ends with an atom written as it was (a formula,
  // a wiki link) starts or ends where that atom's source does: the text next
  // to it may be in another cell, or be the list item's marker.
  const head = atomSource($start.parent.childAfter($start.parentOffset).node);
  const headAt = head === null ? -1 : source.indexOf(head, after(tStart) - block.start);
  if (headAt >= 0 && block.start + headAt <= before(tStart)) froms.add(block.start + headAt);
  const tail = atomSource($endA.parent.childBefore($endA.parentOffset).node);
  const tailAt = tail === null ? -1 : source.lastIndexOf(tail, before(tEnd) - block.start - tail.length);
  if (tail !== null && tailAt >= 0 && block.start + tailAt + tail.length >= after(tEnd)) tos.add(block.start + tailAt + tail.length);
  const eol = lineEnd(loaded.text);
  const tried = new Set<string>();
  for (const from of froms) {
    for (const to of tos) {
      if (to < from || (tEnd > tStart && to <= offsets[tStart])) continue;
      for (const text of texts) {
        const candidate = source.slice(0, from - block.start) + (eol === '\n' ? text : text.replace(/\r?\n/g, eol)) + source.slice(to - block.start);
        if (tried.has(candidate)) continue;
        tried.add(candidate);
        if (!readsAs(loaded, candidate, [edited], rewriter)) continue;
        // Leave out each escape of the new text that is not needed.
        const head = source.slice(0, from - block.start);
        const tail = source.slice(to - block.start);
        return head + fewerEscapes(loaded, candidate.slice(head.length, candidate.length - tail.length), [edited], rewriter, (inner) => head + inner + tail) + tail;
      }
    }
  }
  return null;
}

/** The source of an inline atom that is written exactly as it was read, or null. */
function atomSource(node: ProseNode | null): string | null {
  if (node?.type.name === 'math') return mathSource(String(node.attrs.value), Boolean(node.attrs.display));
  if (node?.type.name === 'wiki_link') return String(node.attrs.raw);
  return null;
}

/** A task's box ticked or unticked: only the character in its "[ ]" changes. */
function toggleTask(loaded: Loaded, index: number, edited: ProseNode, rewriter: Rewriter, source: string, offsets: Int32Array, tStart: number): string | null {
  if (tStart >= offsets.length) return null;
  const block = loaded.map.blocks[index];
  // The item's first character; its box is just before it on its line.
  const at = offsets[tStart] - block.start;
  const lineStart = source.lastIndexOf('\n', at - 1) + 1;
  const box = /\[([ xX])\]([ \t]+)$/.exec(source.slice(lineStart, at));
  if (!box) return null;
  const mark = lineStart + box.index + 1;
  const candidate = source.slice(0, mark) + (box[1] === ' ' ? 'x' : ' ') + source.slice(mark + 1);
  return readsAs(loaded, candidate, [edited], rewriter) ? candidate : null;
}

const definitionSources = (loaded: Loaded) => loaded.map.definitions.map((d) => loaded.text.slice(d.start, d.end)).filter((d) => !/^ {0,3}\[\^/.test(d));

/** True when the Markdown (with the document's definitions) reads as `nodes`. */
function readsAs(loaded: Loaded, markdown: string, nodes: readonly ProseNode[], rewriter: Rewriter): boolean {
  const definitions = loaded.map.definitions.map((d) => loaded.text.slice(d.start, d.end));
  let doc = rewriter.read([markdown, ...definitions].join('\n\n') + '\n');
  for (let depth = loaded.depth ?? 0; depth > 0; depth--) {
    if (!doc.firstChild) return false;
    doc = doc.firstChild;
  }
  if (doc.childCount < nodes.length) return false;
  return nodes.every((node, i) => {
    const read = doc.child(i);
    return read.eq(node) || trimmed(read).eq(trimmed(node));
  });
}
/**
 * The node with the spaces at the end of each line removed: Markdown drops
 * them, so text that is being typed ("word ") reads back without them.
 */
function trimmed(node: ProseNode): ProseNode {
  if (node.isLeaf) return node;
  // An item's label is how it was numbered when read; lists are numbered by their start.
  if (typeof node.attrs.label === 'string') node = node.type.create({ ...node.attrs, label: '' }, node.content, node.marks);
  const children: ProseNode[] = [];
  node.forEach((child, _offset, i) => {
    if (node.isTextblock && child.isText) {
      const next = i + 1 < node.childCount ? node.child(i + 1) : null;
      if (!next || (next.isInline && !next.isText && next.type.spec.leafText)) {
        const text = child.text!.replace(/[ \t]+$/, '');
        if (text !== '') children.push(child.type.schema.text(text, child.marks));
        return;
      }
    }
    children.push(trimmed(child));
  });
  return node.copy(Fragment.from(children));
}
