/**
 * The `Controls` object through which the toolbar, menus and popovers
 * (React, outside this lazily loaded chunk) read and change the rich editor.
 */
import { type EditorState, NodeSelection, TextSelection, type Command } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import type { EditorView } from '@milkdown/kit/prose/view';
import type { ControlId, Control } from '../lib/controls';
import { nextMatch, type FindOptions } from '../lib/find';
import { parseWikiLink, wikiLinkDocument } from '../lib/wiki-links';
import {
  activeControls,
  addColumn,
  addRow,
  alignColumn,
  type Alignment,
  codeBlockAt,
  commands,
  disabledControls,
  insertImage,
  linkAtSelection,
  removeColumn,
  removeLink,
  removeRow,
  selectedImage,
  setCodeLanguage,
  setLink,
  tableCell,
  updateImage,
} from './commands';
import { emptyFind, findKey, type FindState } from './find-plugin';
import { slashKey, slashMenu, type SlashMeta } from './slash-menu';

/** What a control asks of the user before it can run. */
type Request = { kind: 'link' } | { kind: 'image' } | { kind: 'find'; replace: boolean };

export interface Rect {
  left: number;
  top: number;
  bottom: number;
}

interface SlashState {
  query: string;
  items: Control[];
  index: number;
  at: Rect;
}

export interface Heading {
  level: number;
  text: string;
  pos: number;
}

/** From this size (in editor positions) on, the controls are told of changes after the frame is painted. */
const deferredFrom = 10_000;

const controllers = new WeakMap<EditorView, Controls>();

/**
 * The editor as the controls see it. Everything the toolbar, menus and
 * panels do goes through here; `subscribe` tells them when to look again.
 */
export class Controls {
  readonly view: EditorView;
  private listeners = new Set<() => void>();
  private requestListeners = new Set<(request: Request) => void>();
  /** Counts up with every change of the editor's state, selection or focus. */
  version = 0;

  constructor(view: EditorView) {
    this.view = view;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  onRequest(listener: (request: Request) => void): () => void {
    this.requestListeners.add(listener);
    return () => this.requestListeners.delete(listener);
  }

  notify() {
    this.version++;
    for (const listener of this.listeners) listener();
  }

  private pending = false;

  /**
   * The editor's state changed. In a long document the controls hear of it
   * once per frame, just before that frame is drawn, so that a burst of
   * changes re-renders them once; in a short one at once (it costs little
   * there). It is the same frame as the change: a frame of its own for the
   * controls (a popover that moved, the counts) would cost a long document
   * the browser's whole per-frame work again, its visibility checks of every
   * block above all, which is far more than re-rendering them.
   */
  changed() {
    if (this.view.state.doc.content.size < deferredFrom) return this.notify();
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      if (!this.view.isDestroyed) this.notify();
    });
  }

  private cachedFor: { state: EditorState; active: Set<ControlId>; disabled: Set<ControlId> } | null = null;

  private atCaret() {
    const state = this.view.state;
    if (this.cachedFor?.state !== state) this.cachedFor = { state, active: activeControls(state), disabled: disabledControls(state) };
    return this.cachedFor;
  }

  request(request: Request) {
    for (const listener of this.requestListeners) listener(request);
  }

  get state(): EditorState {
    return this.view.state;
  }

  focused(): boolean {
    return this.view.hasFocus();
  }

  focus() {
    this.view.focus();
  }

  active(): Set<ControlId> {
    return this.atCaret().active;
  }

  disabled(): Set<ControlId> {
    return this.atCaret().disabled;
  }

  private exec(command: Command): boolean {
    return command(this.view.state, this.view.dispatch, this.view);
  }

  /** Runs a control; link and image first ask for an address (a `Request` to the popovers). */
  run(id: ControlId): boolean {
    if (id === 'link' || id === 'image') {
      this.request({ kind: id });
      return true;
    }
    const command = commands[id];
    const done = command ? this.exec(command) : false;
    this.view.focus();
    return done;
  }

  /** Where the selection starts on screen. */
  coords(pos = this.view.state.selection.from): Rect {
    const c = this.view.coordsAtPos(Math.min(pos, this.view.state.doc.content.size));
    return { left: c.left, top: c.top, bottom: c.bottom };
  }

  /** The screen box of a text selection, or null for a caret. */
  selectionRect(): Rect | null {
    const { from, to, empty } = this.view.state.selection;
    if (empty || !(this.view.state.selection instanceof TextSelection)) return null;
    const start = this.view.coordsAtPos(from);
    const end = this.view.coordsAtPos(to);
    return { left: Math.min(start.left, end.left), top: Math.min(start.top, end.top), bottom: Math.max(start.bottom, end.bottom) };
  }

  // ---- The slash menu (its state is the slash plugin's)

  slash(): SlashState | null {
    const menu = slashMenu(this.view.state);
    return menu ? { query: menu.query, items: menu.items, index: menu.index, at: this.coords(menu.from) } : null;
  }

  moveSlash(step: number) {
    if (!slashMenu(this.view.state)) return;
    this.view.dispatch(this.view.state.tr.setMeta(slashKey, { move: step } satisfies SlashMeta));
  }

  closeSlash() {
    this.view.dispatch(this.view.state.tr.setMeta(slashKey, { dismiss: true } satisfies SlashMeta));
  }

  /** Replaces the "/…" text with the chosen block. */
  chooseSlash(index?: number) {
    const menu = slashMenu(this.view.state);
    if (!menu) return;
    const item = menu.items[index ?? menu.index];
    this.view.dispatch(this.view.state.tr.delete(menu.from, menu.to));
    this.run(item.id);
  }

  /** The slash menu's keys; true when the key was for the menu. */
  slashKey(event: KeyboardEvent): boolean {
    if (event.ctrlKey || event.metaKey || event.altKey) return false;
    if (!slashMenu(this.view.state)) return false;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') this.moveSlash(event.key === 'ArrowDown' ? 1 : -1);
    else if (event.key === 'Enter' || event.key === 'Tab') this.chooseSlash();
    else if (event.key === 'Escape') this.closeSlash();
    else return false;
    return true;
  }

  // ---- Links and images

  /** The link at the caret: a link mark, or a "[[name]]" wiki link beside it. */
  link(): { href: string; from: number; to: number; wiki: boolean } | null {
    const state = this.view.state;
    const link = linkAtSelection(state);
    if (link) return { href: link.href, from: link.from, to: link.to, wiki: false };
    // A wiki link is a node of its own: the one beside the caret, or selected.
    const { $from } = state.selection;
    const sel = state.selection;
    const candidates: Array<[ProseNode | null | undefined, number]> = [
      [sel instanceof NodeSelection ? sel.node : null, sel.from],
      [$from.nodeAfter, $from.pos],
      [$from.nodeBefore, $from.pos - ($from.nodeBefore?.nodeSize ?? 0)],
    ];
    for (const [n, pos] of candidates) {
      if (n?.type.name !== 'wiki_link') continue;
      const wiki = parseWikiLink(String(n.attrs.raw ?? ''));
      if (wiki) return { href: wikiLinkDocument(wiki.target), from: pos, to: pos + n.nodeSize, wiki: true };
    }
    return null;
  }

  setLink(href: string, text?: string): boolean {
    const done = this.exec(setLink(href.trim(), text));
    this.view.focus();
    return done;
  }

  removeLink(): boolean {
    const done = this.exec(removeLink);
    this.view.focus();
    return done;
  }

  selectedText(): string {
    const { from, to } = this.view.state.selection;
    return this.view.state.doc.textBetween(from, to, ' ');
  }

  image(): { pos: number; src: string; alt: string } | null {
    const image = selectedImage(this.view.state);
    return image ? { pos: image.pos, src: String(image.node.attrs.src ?? ''), alt: String(image.node.attrs.alt ?? '') } : null;
  }

  insertImage(src: string, alt: string): boolean {
    const done = this.exec(insertImage(src.trim(), alt));
    this.view.focus();
    return done;
  }

  updateImage(pos: number, attrs: { src?: string; alt?: string }): boolean {
    const done = this.exec(updateImage(pos, attrs));
    this.view.focus();
    return done;
  }

  // ---- Tables and code blocks

  table() {
    return tableCell(this.view.state);
  }

  /** The box of the table at the caret, for placing its controls. */
  tableRect(): Rect | null {
    const { $from } = this.view.state.selection;
    for (let depth = $from.depth; depth > 0; depth--) {
      if ($from.node(depth).type.name !== 'table') continue;
      const dom = this.view.nodeDOM($from.before(depth)) as HTMLElement | null;
      const box = dom?.getBoundingClientRect();
      return box ? { left: box.left, top: box.top, bottom: box.bottom } : null;
    }
    return null;
  }

  tableOp(op: 'addRow' | 'removeRow' | 'addColumn' | 'removeColumn'): boolean {
    return this.exec({ addRow, removeRow, addColumn, removeColumn }[op]);
  }

  canTableOp(op: 'addRow' | 'removeRow' | 'addColumn' | 'removeColumn'): boolean {
    const command = { addRow, removeRow, addColumn, removeColumn }[op];
    return command(this.view.state);
  }

  align(alignment: Alignment): boolean {
    return this.exec(alignColumn(alignment));
  }

  codeBlock(): { pos: number; language: string; rect: Rect | null } | null {
    const block = codeBlockAt(this.view.state);
    if (!block) return null;
    const dom = this.view.nodeDOM(block.pos) as HTMLElement | null;
    const box = dom?.getBoundingClientRect();
    return { ...block, rect: box ? { left: box.right, top: box.top, bottom: box.bottom } : null };
  }

  setCodeLanguage(pos: number, language: string): boolean {
    return this.exec(setCodeLanguage(pos, language));
  }

  // ---- Outline and counts

  private headingCache: { doc: ProseNode; headings: Heading[] } | null = null;

  headings(): Heading[] {
    const doc = this.view.state.doc;
    if (this.headingCache?.doc === doc) return this.headingCache.headings;
    const headings: Heading[] = [];
    doc.forEach((block, pos) => {
      if (block.type.name === 'heading') headings.push({ level: block.attrs.level, text: block.textContent, pos });
    });
    this.headingCache = { doc, headings };
    return headings;
  }

  /** Moves the caret to the start of the block at `pos` and scrolls it to the top. */
  jumpTo(pos: number) {
    const state = this.view.state;
    this.view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(pos + 1))));
    const dom = this.view.nodeDOM(pos) as HTMLElement | null;
    dom?.scrollIntoView({ block: 'start' });
    this.view.focus();
  }

  /** The document's text and the selection's, for counting. */
  texts(): { document: string; selection: string } {
    const { doc, selection } = this.view.state;
    if (this.textCache?.doc !== doc) this.textCache = { doc, text: doc.textBetween(0, doc.content.size, '\n', ' ') };
    return { document: this.textCache.text, selection: selection.empty ? '' : doc.textBetween(selection.from, selection.to, '\n', ' ') };
  }

  private textCache: { doc: ProseNode; text: string } | null = null;

  // ---- Find and replace

  private find(): FindState {
    return findKey.getState(this.view.state) ?? emptyFind();
  }

  /** Highlights every match; returns how many there are and which one is current (-1: none). */
  setFind(query: string, options: FindOptions): { count: number; current: number } {
    this.view.dispatch(this.view.state.tr.setMeta(findKey, { query, options }));
    const f = this.find();
    return { count: f.matches.length, current: f.current };
  }

  findInfo(): { count: number; current: number } {
    const f = this.find();
    return { count: f.matches.length, current: f.current };
  }

  /** Moves to the next (or previous) match, selecting it and scrolling it into view. */
  findStep(backward: boolean): void {
    const f = this.find();
    if (!f.matches.length) return;
    const sel = this.view.state.selection;
    const from = f.current >= 0 ? (backward ? f.matches[f.current].from : f.matches[f.current].from + 1) : backward ? sel.from : sel.from;
    const index = nextMatch(
      f.matches.map((m) => ({ start: m.from, end: m.to })),
      from,
      backward,
    );
    this.showMatch(index);
  }

  private showMatch(index: number) {
    const f = this.find();
    const m = f.matches[index];
    if (!m) return;
    const tr = this.view.state.tr.setSelection(TextSelection.create(this.view.state.doc, m.from, m.to)).setMeta(findKey, { current: index });
    this.view.dispatch(tr.scrollIntoView());
    // The editor scrolls to its selection only while it has the focus; from
    // the find bar the match is brought into view here.
    if (this.view.hasFocus()) return;
    const at = this.view.domAtPos(m.from);
    const element = at.node.nodeType === Node.ELEMENT_NODE ? (at.node as HTMLElement) : at.node.parentElement;
    element?.scrollIntoView({ block: 'center' });
  }

  replaceCurrent(replacement: string) {
    const f = this.find();
    const m = f.matches[f.current];
    if (!m) return this.findStep(false);
    this.view.dispatch(this.view.state.tr.insertText(replacement, m.from, m.to));
    const next = this.find();
    if (next.matches.length) this.showMatch(nextMatch(next.matches.map((x) => ({ start: x.from, end: x.to })), m.from + replacement.length, false));
  }

  replaceAll(replacement: string): number {
    const f = this.find();
    if (!f.matches.length) return 0;
    const tr = this.view.state.tr;
    for (let i = f.matches.length - 1; i >= 0; i--) tr.insertText(replacement, f.matches[i].from, f.matches[i].to);
    this.view.dispatch(tr);
    return f.matches.length;
  }

  clearFind() {
    this.view.dispatch(this.view.state.tr.setMeta(findKey, { query: '' }));
  }
}

export function controlsFor(view: EditorView): Controls {
  let controls = controllers.get(view);
  if (!controls) {
    controls = new Controls(view);
    controllers.set(view, controls);
  }
  return controls;
}

