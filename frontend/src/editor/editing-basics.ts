/**
 * Editing that must never lose what is typed:
 *
 * - A document whose last block is not a paragraph (a table, a code block, a
 *   quote, a list) gets an empty paragraph after it, so the caret can always
 *   leave that block: Arrow Down reaches it, and a click below the last
 *   block puts the caret there. It is never written to the file unless
 *   something is typed into it (see `withoutTrailingParagraph`).
 * - Tab in the last cell of a table adds a row and moves into it.
 * - Enter right after a bare "http(s)://" address makes it a link first, so
 *   the address does not stay text that would be written escaped.
 * - Ctrl+Home and Ctrl+End reach the very start and end of the document.
 * - Enter after a typed table row ("| a | b |") makes it the header of a
 *   table with one empty row, the caret in its first cell.
 */
import { $prose } from '@milkdown/kit/utils';
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import type { Node as ProseNode, MarkType } from '@milkdown/kit/prose/model';
import type { EditorView } from '@milkdown/kit/prose/view';

const trailingKey = new PluginKey('inkroveTrailingParagraph');

/** True when the document ends in the empty paragraph that is only a way out of the block before it. */
function endsInWayOut(doc: ProseNode): boolean {
  const last = doc.lastChild;
  return doc.childCount > 1 && !!last && last.type.name === 'paragraph' && last.content.size === 0 && doc.child(doc.childCount - 2).type.name !== 'paragraph';
}

/** The document as it is written: without the empty way-out paragraph at its end. */
export function withoutTrailingParagraph(doc: ProseNode): ProseNode {
  if (!endsInWayOut(doc)) return doc;
  return doc.copy(doc.content.cut(0, doc.content.size - doc.lastChild!.nodeSize));
}

/**
 * Whether two documents are written the same: `withoutTrailingParagraph` of
 * each are equal. Compared block by block without copying either, since it
 * runs on every change (unchanged blocks are the same objects, so each costs
 * a pointer comparison).
 */
export function sameWithoutTrailingParagraph(a: ProseNode, b: ProseNode): boolean {
  if (a === b) return true;
  const count = a.childCount - (endsInWayOut(a) ? 1 : 0);
  if (count !== b.childCount - (endsInWayOut(b) ? 1 : 0) || !a.sameMarkup(b)) return false;
  for (let i = 0; i < count; i++) if (!a.child(i).eq(b.child(i))) return false;
  return true;
}

function wayOut(state: EditorState, tr: Transaction = state.tr): Transaction | null {
  const last = tr.doc.lastChild;
  if (!last || last.type.name === 'paragraph' || !state.schema.nodes.paragraph) return tr.docChanged ? tr : null;
  const at = tr.doc.content.size;
  return tr.insert(at, state.schema.nodes.paragraph.create()).setMeta(trailingKey, at).setMeta('addToHistory', false);
}

/**
 * Where the way-out paragraph is while nothing was typed into it. When
 * blocks are added after it (pasted, or dropped) it is no longer a way out
 * and goes, so that it is not written as an empty line.
 */
const wayOutState = {
  init: () => null as number | null,
  apply(tr: Transaction, at: number | null): number | null {
    const meta = tr.getMeta(trailingKey);
    if (typeof meta === 'number') return meta < 0 ? null : meta;
    return at === null ? null : tr.mapping.map(at, 1);
  },
};

function tidy(state: EditorState): Transaction | null {
  const at = trailingKey.getState(state) as number | null;
  const tr = state.tr;
  if (at !== null) {
    const node = at < state.doc.content.size ? state.doc.nodeAt(at) : null;
    if (!node || node.type.name !== 'paragraph' || node.content.size > 0) tr.setMeta(trailingKey, -1);
    else if (at + node.nodeSize < state.doc.content.size) tr.delete(at, at + node.nodeSize).setMeta(trailingKey, -1).setMeta('addToHistory', false);
  }
  const out = wayOut(state, tr);
  return out ?? (tr.getMeta(trailingKey) !== undefined ? tr : null);
}

/** Adds the way-out paragraph to a freshly loaded document (it is not a change). */
export function addWayOut(view: EditorView): void {
  const tr = wayOut(view.state);
  if (tr) view.dispatch(tr);
}


/** The row a table gets at its end: empty cells like those of its last row. */
function addRow(state: EditorState, dispatch: (tr: Transaction) => void): boolean {
  const { $from } = state.selection;
  let depth = $from.depth;
  while (depth > 0 && $from.node(depth).type.spec.tableRole !== 'table') depth--;
  if (depth === 0) return false;
  const table = $from.node(depth);
  const row = $from.node(depth + 1);
  const cellDepth = depth + 2;
  if ($from.depth < cellDepth) return false;
  const lastRow = table.lastChild!;
  // Only from the last cell of the last row.
  if ($from.index(depth) !== table.childCount - 1 || $from.index(depth + 1) !== row.childCount - 1) return false;
  const cells: ProseNode[] = [];
  lastRow.forEach((cell) => {
    const type = cell.type.spec.tableRole === 'header_cell' ? state.schema.nodes.table_cell ?? cell.type : cell.type;
    cells.push(type.createAndFill({ ...cell.attrs })!);
  });
  const rowType = lastRow.type.name === 'table_header_row' ? state.schema.nodes.table_row ?? lastRow.type : lastRow.type;
  const end = $from.end(depth);
  const tr = state.tr.insert(end, rowType.create(null, cells));
  tr.setSelection(TextSelection.near(tr.doc.resolve(end + 2)));
  dispatch(tr.scrollIntoView());
  return true;
}

const addressBefore = /(?:^|[\s(])(https?:\/\/[^\s<>]*[^\s<>.,;:!?'")\]*_~])([.,;:!?'")\]*_~]*)$/;

/** A bare address right before the caret becomes a link (as a space after it would make it). */
function linkAddressBefore(view: EditorView, link: MarkType): void {
  const { $from, empty } = view.state.selection;
  if (!empty || !$from.parent.isTextblock || $from.parent.type.spec.code) return;
  const before = $from.parent.textBetween(0, $from.parentOffset, undefined, '\ufffc');
  const match = addressBefore.exec(before);
  if (!match) return;
  const to = $from.pos - match[2].length;
  const from = to - match[1].length;
  if (view.state.doc.rangeHasMark(from, to, link) || $from.marks().some((mark) => mark.type.spec.code)) return;
  view.dispatch(view.state.tr.addMark(from, to, link.create({ href: match[1] })));
}

const mac = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform);

/**
 * Ctrl+Home and Ctrl+End (and ⌘↑, ⌘↓ on a Mac), with Shift to select: the
 * caret goes to the very start or end of the document. The browser's own
 * move goes by the blocks it has laid out, so in a long document, whose
 * blocks off the screen are not laid out, it stopped at the start of the last
 * block, and what was typed next went there.
 */
function toDocumentEdge(view: EditorView, event: KeyboardEvent): boolean {
  if (event.altKey || !(mac ? event.metaKey : event.ctrlKey) || (mac ? event.ctrlKey : event.metaKey)) return false;
  const toEnd = event.key === 'End' || (mac && event.key === 'ArrowDown');
  const toStart = event.key === 'Home' || (mac && event.key === 'ArrowUp');
  if (!toEnd && !toStart) return false;
  const { doc, selection } = view.state;
  const edge = toEnd ? Selection.atEnd(doc) : Selection.atStart(doc);
  const next = event.shiftKey ? TextSelection.between(selection.$anchor, edge.$head) : edge;
  view.dispatch(view.state.tr.setSelection(next).scrollIntoView());
  return true;
}

/** The cells of a typed table row: "| a | b |" (the outer pipes may be left out, "a | b |"); null when it is none. */
function rowCells(text: string): string[] | null {
  const line = text.trim();
  if (!/^\|.*\|$/.test(line) || line.length < 3) return null;
  const cells = line
    .slice(1, -1)
    .split(/(?<!\\)\|/)
    .map((c) => c.trim());
  return cells.length >= 1 && cells.some((c) => c !== '') ? cells : null;
}

/** Enter at the end of a top-level paragraph holding only a typed table row: it becomes a table. */
function tableFromRow(view: EditorView): boolean {
  const { state } = view;
  const { $from, empty } = state.selection;
  const para = $from.parent;
  const { table, table_header_row: headerRow, table_row: row, table_header: header, table_cell: cell, paragraph } = state.schema.nodes;
  if (!empty || $from.depth !== 1 || para.type !== paragraph || !table || $from.parentOffset !== para.content.size) return false;
  let plain = true;
  para.forEach((child) => {
    if (!child.isText || child.marks.length) plain = false;
  });
  const cells = plain ? rowCells(para.textContent) : null;
  if (!cells) return false;
  const text = (t: string) => (t ? paragraph.create(null, state.schema.text(t)) : paragraph.create());
  const made = table.create(null, [
    headerRow.create(null, cells.map((c) => header.create({ alignment: null }, text(c)))),
    row.create(null, cells.map(() => cell.createAndFill({ alignment: null })!)),
  ]);
  const at = $from.before(1);
  const tr = state.tr.replaceWith(at, $from.after(1), made);
  // The first cell of the body row: past the table's start, the header row, and into the row, cell and paragraph.
  const bodyRow = at + 1 + made.firstChild!.nodeSize;
  view.dispatch(tr.setSelection(TextSelection.near(tr.doc.resolve(bodyRow + 3))).scrollIntoView());
  return true;
}

export const editingBasics = $prose(
  () =>
    new Plugin({
      key: trailingKey,
      state: wayOutState,
      appendTransaction: (transactions, _old, state) => (transactions.some((tr) => tr.docChanged) ? tidy(state) : null),
      props: {
        handleKeyDown: (view, event) => {
          if (toDocumentEdge(view, event)) return true;
          if (event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.metaKey && !event.altKey) {
            return addRow(view.state, view.dispatch);
          }
          if (event.key === 'Enter' && !event.ctrlKey && !event.metaKey && !event.altKey) {
            if (!event.shiftKey && tableFromRow(view)) return true;
            const link = view.state.schema.marks.link;
            if (link) linkAddressBefore(view, link);
          }
          return false;
        },
        handleDOMEvents: {
          // A click below the last block puts the caret at the end.
          mousedown: (view, event) => {
            if (event.target !== view.dom || event.button !== 0) return false;
            const last = view.dom.lastElementChild;
            if (!last || event.clientY <= last.getBoundingClientRect().bottom) return false;
            const tr = wayOut(view.state) ?? view.state.tr;
            view.dispatch(tr.setSelection(TextSelection.atEnd(tr.doc)).scrollIntoView());
            view.focus();
            event.preventDefault();
            return true;
          },
        },
      },
    }),
);
