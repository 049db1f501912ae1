/**
 * Decorations that belong to top-level blocks, kept through transactions
 * without looking at the whole document again: the old set is mapped through
 * the change and only the blocks that differ are decorated anew. In a long
 * document a keystroke then costs the typed block, not every block.
 *
 * Every decoration `decorate` makes must lie inside its block (not at its
 * start or end), which is where marks, widgets in list items and inline
 * colouring are.
 */
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import type { Transaction } from '@milkdown/kit/prose/state';
import { type Decoration, DecorationSet } from '@milkdown/kit/prose/view';

/** Adds the decorations of `block`, which starts at `offset` in the document, to `into`. */
export type DecorateBlock = (block: ProseNode, offset: number, into: Decoration[]) => void;

/**
 * The run of top-level blocks of `after` that hold every difference from
 * `before`: from the start of the first to the end of the last, with the
 * index of the first. Blocks that only touch the change count. Null when the
 * two documents have the same content.
 */
export function changedBlocks(before: ProseNode, after: ProseNode): { from: number; to: number; index: number } | null {
  const start = before.content.findDiffStart(after.content);
  if (start == null) return null;
  const end = before.content.findDiffEnd(after.content);
  const low = Math.min(start, end?.b ?? start);
  const high = Math.max(start, end?.b ?? after.content.size);
  const first = after.childBefore(low);
  const last = after.childAfter(high);
  return {
    from: first.node ? first.offset : 0,
    to: last.node ? last.offset + last.node.nodeSize : after.content.size,
    index: first.node ? first.index : 0,
  };
}

/** The decorations of the whole document. */
export function decorateAll(doc: ProseNode, decorate: DecorateBlock): DecorationSet {
  const found: Decoration[] = [];
  doc.forEach((block, offset) => decorate(block, offset, found));
  return found.length ? DecorationSet.create(doc, found) : DecorationSet.empty;
}

/** `set`, which decorated `before`, carried through `tr` to decorate `tr.doc`. */
export function updateBlockDecorations(set: DecorationSet, tr: Transaction, before: ProseNode, decorate: DecorateBlock): DecorationSet {
  if (!tr.docChanged) return set;
  const after = tr.doc;
  const mapped = set.map(tr.mapping, after);
  const changed = changedBlocks(before, after);
  if (!changed) return mapped;
  const found: Decoration[] = [];
  for (let i = changed.index, offset = changed.from; i < after.childCount && offset < changed.to; i++) {
    const block = after.child(i);
    decorate(block, offset, found);
    offset += block.nodeSize;
  }
  const kept = mapped.remove(mapped.find(changed.from, changed.to));
  return found.length ? kept.add(after, found) : kept;
}
