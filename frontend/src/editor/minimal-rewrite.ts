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
import { type Block, type SourceMap, textMap } from '../lib/source-map';
import { type Edit, lineEnd, spliceEdits } from '../lib/splice';

export interface Rewriter {
  /** Markdown for one block, without the line end at its end. */
  write(nodes: readonly ProseNode[]): string;
  /** The blocks that `markdown` reads as. */
  read(markdown: string): ProseNode;
}

export interface Loaded {
  text: string;
  doc: ProseNode;
  map: SourceMap;
}

/** The text for `doc`, written into `loaded.text` with the fewest changed bytes this knows how to make. */
export function rewrite(loaded: Loaded, doc: ProseNode, rewriter: Rewriter): string {
  const edits: Edit[] = [];
  for (const run of changedRuns(loaded.doc, doc)) {
    if (run.nodes.length === run.to - run.from) {
      // One new block for each old one: each keeps its own range, the gaps between them stay.
      run.nodes.forEach((node, i) => {
        const at = run.from + i;
        edits.push({ from: at, to: at + 1, text: patch(loaded, at, node, rewriter) ?? rewriter.write([node]) });
      });
    } else {
      edits.push({ from: run.from, to: run.to, text: run.nodes.length ? rewriter.write(run.nodes) : '' });
    }
  }
  return spliceEdits(loaded.text, loaded.map.blocks, edits);
}

interface Run {
  from: number;
  to: number;
  nodes: ProseNode[];
}

/** The runs of new blocks that replace runs of old ones (either may be empty), in order. */
export function changedRuns(loaded: ProseNode, doc: ProseNode): Run[] {
  const index = new Map<ProseNode, number>();
  loaded.forEach((child, _offset, i) => index.set(child, i));
  const runs: Run[] = [];
  let run: ProseNode[] = [];
  let next = 0;
  const flush = (upTo: number) => {
    if (run.length || upTo > next) runs.push({ from: next, to: upTo, nodes: run });
    run = [];
  };
  doc.forEach((child) => {
    let match = index.get(child);
    if (match === undefined && next < loaded.childCount && loaded.child(next).eq(child)) match = next;
    if (match !== undefined && match >= next) {
      flush(match);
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

// Characters that can start or end Markdown syntax inside a line.
const special = /[\\`*_[\]<>!#|~&()]/g;

/**
 * The block's source with the one changed stretch of text replaced, or null
 * when the edit is not a change of text in one place or no patch reads back
 * as the edited block.
 */
function patch(loaded: Loaded, index: number, edited: ProseNode, rewriter: Rewriter): string | null {
  const old = loaded.doc.child(index);
  const block: Block = loaded.map.blocks[index];
  if (old.type !== edited.type) return null;
  const mapped = textMap(block, loaded.text);
  if (!mapped || mapped.text !== plainText(old)) return null;
  const before = mapped.text;
  const after = plainText(edited);
  const { offsets } = mapped;
  let prefix = 0;
  const shortest = Math.min(before.length, after.length);
  while (prefix < shortest && before.charCodeAt(prefix) === after.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (suffix < shortest - prefix && before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)) suffix++;
  const removedEnd = before.length - suffix;
  const inserted = after.slice(prefix, after.length - suffix);
  if (before.length === 0) return null;
  // Where the stretch starts in the source: after the character before it, or at the one after it
  // (they differ across markup, such as the "**" that closes strong text).
  const froms = new Set<number>();
  if (prefix > 0) froms.add(offsets[prefix - 1] + 1);
  if (prefix < before.length) froms.add(offsets[prefix]);
  const source = loaded.text.slice(block.start, block.end);
  const escaped = inserted.replace(special, '\\$&');
  const texts = escaped === inserted ? [inserted] : [inserted, escaped];
  const eol = lineEnd(loaded.text);
  for (const from of froms) {
    const to = removedEnd > prefix ? offsets[removedEnd - 1] + 1 : from;
    if (to < from) continue;
    for (const text of texts) {
      const candidate = source.slice(0, from - block.start) + (eol === '\n' ? text : text.replace(/\r?\n/g, eol)) + source.slice(to - block.start);
      if (readsAs(loaded, candidate, edited, rewriter)) return candidate;
    }
  }
  return null;
}

/** True when the Markdown of one block (with the document's definitions) reads as `node`. */
function readsAs(loaded: Loaded, markdown: string, node: ProseNode, rewriter: Rewriter): boolean {
  const definitions = loaded.map.definitions.map((d) => loaded.text.slice(d.start, d.end));
  const doc = rewriter.read([markdown, ...definitions].join('\n\n') + '\n');
  if (doc.childCount === 0) return false;
  const first = doc.child(0);
  return first.eq(node) || trimmed(first).eq(trimmed(node));
}

/**
 * The node with the spaces at the end of each line removed: Markdown drops
 * them, so text that is being typed ("word ") reads back without them.
 */
function trimmed(node: ProseNode): ProseNode {
  if (node.isLeaf) return node;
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
