/**
 * The rich view's formatting commands, as plain ProseMirror commands over
 * Milkdown's schema. Each produces the document a user would get by typing
 * the Markdown, so that the writer emits the same minimal syntax ("**bold**",
 * "- item", "> quote", a fence).
 */
import { toggleCodeTyping, typingCode } from './code-typing';
import { lift, setBlockType, toggleMark, wrapIn } from '@milkdown/kit/prose/commands';
import { liftListItem, wrapInList } from '@milkdown/kit/prose/schema-list';
import { type Command, type EditorState, NodeSelection, Selection, TextSelection, type Transaction } from '@milkdown/kit/prose/state';
import type { Mark, MarkType, Node as ProseNode, NodeType, ResolvedPos } from '@milkdown/kit/prose/model';
import { addColumnAfter, deleteColumn, deleteRow, isInTable, selectedRect, TableMap } from '@milkdown/kit/prose/tables';
import type { ControlId } from '../lib/controls';

const markNames = { bold: 'strong', italic: 'emphasis', strike: 'strike_through', code: 'inlineCode', link: 'link' } as const;

function mark(state: EditorState, name: string): MarkType {
  return state.schema.marks[name];
}
function node(state: EditorState, name: string): NodeType {
  return state.schema.nodes[name];
}

/** True when the caret's stored marks, or every piece of text in the selection, carry the mark. */
export function markActive(state: EditorState, type: MarkType): boolean {
  const { from, to, empty, $from } = state.selection;
  if (empty) return !!type.isInSet(state.storedMarks ?? $from.marks());
  let all = true;
  let any = false;
  state.doc.nodesBetween(from, to, (n) => {
    if (!n.isText) return;
    any = true;
    if (!type.isInSet(n.marks)) all = false;
  });
  return any && all;
}

/** The innermost list around the caret, with the kind the toolbar shows for it. */
export function listAround($pos: ResolvedPos): { depth: number; node: ProseNode; kind: 'bullet' | 'ordered' | 'task' } | null {
  for (let depth = $pos.depth; depth > 0; depth--) {
    const n = $pos.node(depth);
    if (n.type.name !== 'bullet_list' && n.type.name !== 'ordered_list') continue;
    const task = n.firstChild?.attrs.checked != null;
    return { depth, node: n, kind: n.type.name === 'ordered_list' ? 'ordered' : task ? 'task' : 'bullet' };
  }
  return null;
}

function ancestor($pos: ResolvedPos, name: string): number {
  for (let depth = $pos.depth; depth > 0; depth--) if ($pos.node(depth).type.name === name) return depth;
  return -1;
}

/** The controls that are "pressed" at the caret (or for the whole selection). */
export function activeControls(state: EditorState): Set<ControlId> {
  const active = new Set<ControlId>();
  for (const [id, name] of Object.entries(markNames)) {
    const type = mark(state, name);
    if (type && markActive(state, type)) active.add(id as ControlId);
  }
  if (typingCode(state)) active.add('code');
  const { $from } = state.selection;
  const parent = $from.parent;
  if (parent.type.name === 'heading' && parent.attrs.level <= 3) active.add(`h${parent.attrs.level}` as ControlId);
  if (parent.type.name === 'code_block') active.add('codeBlock');
  const list = listAround($from);
  if (list) active.add(list.kind);
  if (ancestor($from, 'blockquote') >= 0) active.add('quote');
  if (isInTable(state)) active.add('table');
  if (state.selection instanceof NodeSelection && state.selection.node.type.name === 'image') active.add('image');
  return active;
}

/** The controls that cannot apply here (formatting inside a code block, a table inside a table). */
export function disabledControls(state: EditorState): Set<ControlId> {
  const disabled = new Set<ControlId>();
  const inCode = state.selection.$from.parent.type.spec.code;
  if (inCode) for (const id of ['bold', 'italic', 'strike', 'code', 'link', 'image', 'table', 'rule'] as const) disabled.add(id);
  if (isInTable(state)) for (const id of ['table', 'rule', 'codeBlock', 'quote', 'bullet', 'ordered', 'task', 'h1', 'h2', 'h3'] as const) disabled.add(id);
  return disabled;
}

const toggleHeading =
  (level: number): Command =>
  (state, dispatch) => {
    const parent = state.selection.$from.parent;
    if (parent.type.name === 'heading' && parent.attrs.level === level) return setBlockType(node(state, 'paragraph'))(state, dispatch);
    return setBlockType(node(state, 'heading'), { level })(state, dispatch);
  };

const toggleCodeBlock: Command = (state, dispatch) => {
  if (state.selection.$from.parent.type.name === 'code_block') return setBlockType(node(state, 'paragraph'))(state, dispatch);
  return setBlockType(node(state, 'code_block'), { language: '' })(state, dispatch);
};

const toggleQuote: Command = (state, dispatch) => {
  if (ancestor(state.selection.$from, 'blockquote') >= 0) return lift(state, dispatch);
  return wrapIn(node(state, 'blockquote'))(state, dispatch);
};

/** Sets the items of the list starting at `pos` to tasks (checked false) or plain items (checked null). */
function setTasks(tr: Transaction, pos: number, task: boolean): Transaction {
  const list = tr.doc.nodeAt(pos);
  if (!list) return tr;
  list.forEach((item, offset) => {
    const checked = task ? (item.attrs.checked ?? false) : null;
    if (item.attrs.checked !== checked) tr.setNodeMarkup(pos + 1 + offset, undefined, { ...item.attrs, checked });
  });
  return tr;
}

const toggleList =
  (kind: 'bullet' | 'ordered' | 'task'): Command =>
  (state, dispatch) => {
    const list = listAround(state.selection.$from);
    const listType = node(state, kind === 'ordered' ? 'ordered_list' : 'bullet_list');
    if (list && list.kind === kind) return liftListItem(node(state, 'list_item'))(state, dispatch);
    if (list) {
      // Another kind of list: change the list itself, as retyping its markers would.
      if (dispatch) {
        const pos = state.selection.$from.before(list.depth);
        const tr = state.tr.setNodeMarkup(pos, listType, list.node.type === listType ? list.node.attrs : { spread: list.node.attrs.spread });
        dispatch(setTasks(tr, pos, kind === 'task').scrollIntoView());
      }
      return true;
    }
    let wrapped: Transaction | null = null;
    if (!wrapInList(listType)(state, (tr) => (wrapped = tr))) return false;
    if (dispatch && wrapped) {
      const tr = wrapped as Transaction;
      if (kind === 'task') {
        const around = listAround(tr.selection.$from);
        if (around) setTasks(tr, tr.selection.$from.before(around.depth), true);
      }
      dispatch(tr.scrollIntoView());
    }
    return true;
  };

/**
 * Puts a block after the one at the caret, or in place of an empty paragraph,
 * and moves the caret into it (or after it, for a block without text).
 */
export function insertBlock(state: EditorState, block: ProseNode): Transaction {
  const { $from } = state.selection;
  let depth = $from.depth;
  while (depth > 0 && !$from.node(depth).isTextblock) depth--;
  // Blocks go beside the paragraph at the caret, inside the list item or quote that holds it.
  const textblock = depth > 0 ? $from.node(depth) : null;
  let tr = state.tr;
  let at: number;
  if (textblock && textblock.type.name === 'paragraph' && textblock.content.size === 0) {
    at = $from.before(depth);
    tr = tr.replaceWith(at, $from.after(depth), block);
  } else {
    at = depth > 0 ? $from.after(depth) : $from.pos;
    tr = tr.insert(at, block);
  }
  const after = at + block.nodeSize;
  if (!block.isTextblock && block.type.name !== 'table') {
    // A rule at the end of its parent gets an empty paragraph after it to type in.
    if (!tr.doc.resolve(after).nodeAfter) tr = tr.insert(after, node(state, 'paragraph').create());
    tr = tr.setSelection(Selection.near(tr.doc.resolve(Math.min(after + 1, tr.doc.content.size))));
  } else {
    tr = tr.setSelection(Selection.near(tr.doc.resolve(at + 1)));
  }
  return tr.scrollIntoView();
}

/** A table with a header row and `rows` body rows, each of `cols` empty cells. */
export function createTable(state: EditorState, rows = 1, cols = 2): ProseNode {
  // No alignment: the delimiter row is written as a plain "---".
  const cells = (type: string) => Array.from({ length: cols }, () => node(state, type).createAndFill({ alignment: null })!);
  const header = node(state, 'table_header_row').create(null, cells('table_header'));
  const body = Array.from({ length: rows }, () => node(state, 'table_row').create(null, cells('table_cell')));
  return node(state, 'table').create(null, [header, ...body]);
}

const insertTable: Command = (state, dispatch) => {
  if (isInTable(state) || state.selection.$from.parent.type.spec.code) return false;
  dispatch?.(insertBlock(state, createTable(state)));
  return true;
};

const insertRule: Command = (state, dispatch) => {
  if (state.selection.$from.parent.type.spec.code) return false;
  dispatch?.(insertBlock(state, node(state, 'hr').create()));
  return true;
};

/** Inserts an image at the caret (it replaces a selection). */
export function insertImage(src: string, alt: string): Command {
  return (state, dispatch) => {
    if (!src || state.selection.$from.parent.type.spec.code) return false;
    dispatch?.(state.tr.replaceSelectionWith(node(state, 'image').create({ src, alt, title: '' })).scrollIntoView());
    return true;
  };
}

/** The commands the controls run; link and image ask for an address first, so they are not here. */
export const commands: Partial<Record<ControlId, Command>> = {
  bold: (s, d) => toggleMark(mark(s, 'strong'))(s, d),
  italic: (s, d) => toggleMark(mark(s, 'emphasis'))(s, d),
  strike: (s, d) => toggleMark(mark(s, 'strike_through'))(s, d),
  code: (s, d, v) => toggleCodeTyping(s, d, v) || toggleMark(mark(s, 'inlineCode'))(s, d),
  h1: toggleHeading(1),
  h2: toggleHeading(2),
  h3: toggleHeading(3),
  bullet: toggleList('bullet'),
  ordered: toggleList('ordered'),
  task: toggleList('task'),
  quote: toggleQuote,
  codeBlock: toggleCodeBlock,
  table: insertTable,
  rule: insertRule,
};

// ---- Links

export interface LinkAt {
  from: number;
  to: number;
  href: string;
  mark: Mark;
}

/** The link around `pos` (the whole run of text carrying the same link mark), or null. */
export function linkAt(state: EditorState, pos: number): LinkAt | null {
  const type = mark(state, 'link');
  const $pos = state.doc.resolve(pos);
  const parent = $pos.parent;
  const index = $pos.index();
  const found = type.isInSet($pos.nodeAfter?.marks ?? []) ?? type.isInSet($pos.nodeBefore?.marks ?? []);
  if (!found || !parent.inlineContent) return null;
  // The child that holds the mark: after the caret, or before it at the link's end.
  let start = found === type.isInSet($pos.nodeAfter?.marks ?? []) && $pos.nodeAfter ? index : index - 1;
  let end = start;
  while (start > 0 && found.isInSet(parent.child(start - 1).marks)) start--;
  while (end + 1 < parent.childCount && found.isInSet(parent.child(end + 1).marks)) end++;
  let from = $pos.start();
  for (let i = 0; i < start; i++) from += parent.child(i).nodeSize;
  let to = from;
  for (let i = start; i <= end; i++) to += parent.child(i).nodeSize;
  return { from, to, href: String(found.attrs.href ?? ''), mark: found };
}

/** The link under the selection: the caret's, or the one the selection lies within. */
export function linkAtSelection(state: EditorState): LinkAt | null {
  const { from, to, empty } = state.selection;
  const link = linkAt(state, from);
  if (!link) return null;
  return empty || (to <= link.to && from >= link.from) ? link : null;
}

/**
 * Makes the selection a link to `href`, or changes the address of the link at
 * the caret. With an empty selection outside a link, `text` is inserted as
 * the link's text (the address itself when no text is given).
 */
export function setLink(href: string, text?: string): Command {
  return (state, dispatch) => {
    const type = mark(state, 'link');
    const existing = linkAtSelection(state);
    const { from, to, empty } = state.selection;
    if (!href) return false;
    let tr = state.tr;
    if (existing) {
      tr = tr.removeMark(existing.from, existing.to, type).addMark(existing.from, existing.to, type.create({ ...existing.mark.attrs, href }));
      if (text && text !== state.doc.textBetween(existing.from, existing.to)) {
        tr = tr.insertText(text, existing.from, existing.to).addMark(existing.from, existing.from + text.length, type.create({ ...existing.mark.attrs, href }));
      }
    } else if (empty) {
      const label = text || href;
      tr = tr.insert(from, state.schema.text(label, [...(state.storedMarks ?? state.selection.$from.marks()), type.create({ href })]));
      tr = tr.setSelection(TextSelection.create(tr.doc, from + label.length)).removeStoredMark(type);
    } else {
      tr = tr.removeMark(from, to, type).addMark(from, to, type.create({ href }));
    }
    dispatch?.(tr.scrollIntoView());
    return true;
  };
}

export const removeLink: Command = (state, dispatch) => {
  const link = linkAtSelection(state);
  if (!link) return false;
  dispatch?.(state.tr.removeMark(link.from, link.to, mark(state, 'link')));
  return true;
};

// ---- Images

/** The image the selection is on (an image is selected as a node). */
export function selectedImage(state: EditorState): { pos: number; node: ProseNode } | null {
  const sel = state.selection;
  if (sel instanceof NodeSelection && sel.node.type.name === 'image') return { pos: sel.from, node: sel.node };
  return null;
}

export function updateImage(pos: number, attrs: { src?: string; alt?: string }): Command {
  return (state, dispatch) => {
    const image = state.doc.nodeAt(pos);
    if (!image || image.type.name !== 'image') return false;
    const tr = state.tr.setNodeMarkup(pos, undefined, { ...image.attrs, ...attrs });
    dispatch?.(tr.setSelection(NodeSelection.create(tr.doc, pos)));
    return true;
  };
}

// ---- Tables

export type Alignment = 'left' | 'center' | 'right' | null;

/** Where the caret is in its table: row 0 is the header row. */
export function tableCell(state: EditorState): { row: number; col: number; rows: number; cols: number; align: Alignment } | null {
  if (!isInTable(state)) return null;
  const rect = selectedRect(state);
  const header = rect.table.firstChild?.maybeChild(rect.left);
  const align = (header?.attrs.alignment as string | undefined) ?? '';
  return { row: rect.top, col: rect.left, rows: rect.map.height, cols: rect.map.width, align: align === 'left' || align === 'center' || align === 'right' ? align : null };
}

/** Adds an empty body row below the caret's row (below the header when the caret is in it). */
export const addRow: Command = (state, dispatch) => {
  if (!isInTable(state)) return false;
  if (dispatch) {
    const rect = selectedRect(state);
    const { table, map, tableStart } = rect;
    let pos = tableStart;
    for (let i = 0; i < rect.bottom; i++) pos += table.child(i).nodeSize;
    const cells = Array.from({ length: map.width }, (_, col) => node(state, 'table_cell').createAndFill({ alignment: table.firstChild?.maybeChild(col)?.attrs.alignment ?? null })!);
    const tr = state.tr.insert(pos, node(state, 'table_row').create(null, cells));
    dispatch(tr.setSelection(TextSelection.near(tr.doc.resolve(pos + 2))).scrollIntoView());
  }
  return true;
};

/** Removes the caret's row; the header row and a table's last body row stay. */
export const removeRow: Command = (state, dispatch) => {
  const cell = tableCell(state);
  if (!cell || cell.row === 0 || cell.rows <= 2) return false;
  return deleteRow(state, dispatch);
};

/** Adds an empty column right of the caret's, without an alignment of its own. */
export const addColumn: Command = (state, dispatch) => {
  if (!isInTable(state)) return false;
  if (dispatch) {
    const col = selectedRect(state).right;
    addColumnAfter(state, (tr) => {
      withColumnAlignment(tr, col, null);
      // The caret moves into the new column's cell of its row.
      const $cell = tr.selection.$from;
      let depth = $cell.depth;
      while (depth > 0 && $cell.node(depth).type.spec.tableRole !== 'row') depth--;
      if (depth > 0) {
        const row = $cell.node(depth);
        let pos = $cell.start(depth);
        for (let i = 0; i < col && i < row.childCount; i++) pos += row.child(i).nodeSize;
        tr.setSelection(TextSelection.near(tr.doc.resolve(pos + 2)));
      }
      dispatch(tr);
    });
  }
  return true;
};

function withColumnAlignment(tr: Transaction, col: number, alignment: Alignment): Transaction {
  const $cell = tr.selection.$from;
  let depth = $cell.depth;
  while (depth > 0 && $cell.node(depth).type.name !== 'table') depth--;
  if (depth === 0) return tr;
  const table = $cell.node(depth);
  const tableStart = $cell.start(depth);
  const map = TableMap.get(table);
  for (let row = 0; row < map.height; row++) {
    const at = map.map[row * map.width + col];
    const cell = table.nodeAt(at);
    if (cell && cell.attrs.alignment !== alignment) tr = tr.setNodeMarkup(tableStart + at, undefined, { ...cell.attrs, alignment });
  }
  return tr;
}

/** Removes the caret's column; a table keeps at least one. */
export const removeColumn: Command = (state, dispatch) => {
  const cell = tableCell(state);
  if (!cell || cell.cols <= 1) return false;
  return deleteColumn(state, dispatch);
};

/** Sets the alignment of the caret's column: its header cell decides what the delimiter row says. */
export function alignColumn(alignment: Alignment): Command {
  return (state, dispatch) => {
    if (!isInTable(state)) return false;
    dispatch?.(withColumnAlignment(state.tr, selectedRect(state).left, alignment));
    return true;
  };
}

// ---- Code blocks

/** The code block at the caret, with its position. */
export function codeBlockAt(state: EditorState): { pos: number; language: string } | null {
  const { $from } = state.selection;
  if ($from.parent.type.name !== 'code_block') return null;
  return { pos: $from.before(), language: String($from.parent.attrs.language ?? '') };
}

export function setCodeLanguage(pos: number, language: string): Command {
  return (state, dispatch) => {
    const block = state.doc.nodeAt(pos);
    if (!block || block.type.name !== 'code_block') return false;
    dispatch?.(state.tr.setNodeMarkup(pos, undefined, { ...block.attrs, language: language.trim() }));
    return true;
  };
}
