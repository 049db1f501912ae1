/**
 * The Markdown source view: a plain-text editor over the document's Markdown
 * that lays out only the lines on the screen, so that typing in a document of
 * a megabyte costs what it costs in a short one (a textarea lays out its
 * whole text on every change).
 *
 * The editor holds the text with "\n" line ends whatever the document's
 * were; offsets into `text()` are the positions `select` and `showMatches`
 * take. `document()` is what is saved: the text loaded, with the user's
 * changes applied to it, so every byte outside them (a "\r\n", a lone "\r")
 * stays as it was.
 *
 * Loaded on demand: the rest of the app imports only its types.
 */
import { ChangeSet, EditorSelection, EditorState, StateEffect, StateField, Transaction, type Range } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, keymap, type ViewUpdate } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { defineLanguageFacet, HighlightStyle, Language, syntaxHighlighting } from '@codemirror/language';
import { GFM, type MarkdownConfig, parser } from '@lezer/markdown';
import { tags } from '@lezer/highlight';
import { lineEnd } from '../lib/splice';
import { attachmentDropSource } from './attachment-drop-source';

export interface SourceEditor {
  /** The outer element, for focus checks and styling. */
  readonly dom: HTMLElement;
  /** The whole text, with "\n" line ends. */
  text(): string;
  /** The length of `text()`, without reading it. */
  length(): number;
  /** The text loaded with the user's changes applied; new line ends are the loaded text's. */
  document(): string;
  /** Replaces the whole text (another version of the document): not an edit of the user's, nothing is reported. */
  load(text: string): void;
  /** Replaces `from`–`to` as the user would: undoable, and reported to the change listeners. */
  replace(from: number, to: number, insert: string): void;
  /** Turns the text into `next` as one edit of the user's, replacing only the part that differs. */
  edit(next: string): void;
  selection(): { from: number; to: number };
  /** The caret as an offset into `document()`. */
  caretOffset(): number;
  /** Puts the caret at an offset into `document()` and scrolls its line to the middle. */
  placeCaret(offset: number): void;
  /** Selects `from`–`to` and scrolls it into view; `top` puts its line at the top rather than the middle. */
  select(from: number, to: number, options?: { focus?: boolean; top?: boolean }): void;
  focus(): void;
  /** Marks find matches; `current` (an index into `matches`) is marked apart. */
  showMatches(matches: ReadonlyArray<{ start: number; end: number }>, current: number): void;
  /** Called after each change of the text by the user (typing, replace). */
  onChange(listener: () => void): () => void;
  /** Called after each change of the text, the user's or a load's. */
  onText(listener: () => void): () => void;
  /** Called after each move of the selection, and after each change. */
  onSelection(listener: () => void): () => void;
  destroy(): void;
}

// Front matter is one block of its own, not a rule and a setext heading. It
// only colours the text: an opening line with no closing one colours all that
// follows it as front matter, where the rich view sees a rule.
const frontMatter: MarkdownConfig = {
  defineNodes: [{ name: 'FrontMatter', block: true, style: tags.meta }],
  parseBlock: [
    {
      name: 'FrontMatter',
      before: 'HorizontalRule',
      parse(cx, line) {
        if (cx.lineStart !== 0 || !/^---[ \t]*$/.test(line.text)) return false;
        while (cx.nextLine()) {
          if (/^(?:---|\.\.\.)[ \t]*$/.test(line.text)) {
            cx.nextLine();
            break;
          }
        }
        cx.addElement(cx.elt('FrontMatter', 0, cx.prevLineEnd()));
        return true;
      },
    },
  ],
};

const markdown = new Language(defineLanguageFacet(), parser.configure([GFM, frontMatter]), [], 'markdown');

// Colours come from the page's own variables, so both themes follow.
const highlighting = HighlightStyle.define([
  { tag: tags.heading, fontWeight: '700', color: 'var(--fg)' },
  { tag: tags.strong, fontWeight: '700' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strikethrough, textDecoration: 'line-through' },
  { tag: [tags.link, tags.url], color: 'var(--accent)' },
  { tag: [tags.processingInstruction, tags.meta, tags.contentSeparator, tags.labelName], color: 'var(--fg-muted)' },
  { tag: tags.quote, color: 'var(--fg-muted)' },
]);

// Sizes as the rich view's text; colours and padding from the page's variables.
const theme = EditorView.theme({
  '&': { height: '100%', color: 'var(--fg)', backgroundColor: 'var(--bg)', fontSize: '14px' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { fontFamily: "ui-monospace, 'SFMono-Regular', 'DejaVu Sans Mono', Menlo, monospace", lineHeight: '1.6' },
  '.cm-content': { padding: 'var(--source-padding, 24px 48px)', caretColor: 'var(--fg)', tabSize: '4' },
  '.cm-line': { padding: '0' },
});

const setMatches = StateEffect.define<DecorationSet>();
const matchField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    for (const effect of tr.effects) if (effect.is(setMatches)) return effect.value;
    return marks.map(tr.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});
const hit = Decoration.mark({ class: 'find-hit' });
const currentHit = Decoration.mark({ class: 'find-hit current' });

// Changes made by `load` are the document's, not the user's.
const loadEffect = StateEffect.define<null>();

export function createSourceEditor(parent: HTMLElement, text: string, label: string): SourceEditor {
  const changeListeners = new Set<() => void>();
  const textListeners = new Set<() => void>();
  const selectionListeners = new Set<() => void>();
  // The text last loaded, and the user's changes since, over its "\n" form.
  let loadedText = text;
  let changes: ChangeSet | null = null;
  const notify = (update: ViewUpdate) => {
    const loaded = update.transactions.some((tr) => tr.effects.some((e) => e.is(loadEffect)));
    if (loaded) changes = null;
    else if (update.docChanged) {
      changes = update.transactions.reduce((all, tr) => all.compose(tr.changes), changes ?? ChangeSet.empty(update.startState.doc.length));
      for (const listener of changeListeners) listener();
    }
    if (update.docChanged) for (const listener of textListeners) listener();
    if (update.docChanged || update.selectionSet) for (const listener of selectionListeners) listener();
  };
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: text,
      extensions: [
        history(),
        keymap.of([...defaultKeymap, ...historyKeymap]),
        EditorView.lineWrapping,
        markdown,
        syntaxHighlighting(highlighting),
        theme,
        matchField,
        EditorView.contentAttributes.of({ 'aria-label': label, 'aria-multiline': 'true', spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off' }),
        EditorView.updateListener.of(notify),
        attachmentDropSource,
      ],
    }),
  });

  const clamp = (pos: number) => Math.max(0, Math.min(pos, view.state.doc.length));
  const documentText = () => (changes ? applyChanges(loadedText, changes) : loadedText);
  return {
    dom: view.dom,
    text: () => view.state.doc.toString(),
    length: () => view.state.doc.length,
    document: documentText,
    load(next) {
      loadedText = next;
      const { from, to, insert } = minimalChange(view.state.doc.toString(), next.replace(/\r\n?/g, '\n'));
      if (from === to && insert === '') {
        changes = null;
        return;
      }
      view.dispatch({ changes: { from, to, insert }, effects: loadEffect.of(null), annotations: Transaction.addToHistory.of(false) });
    },
    replace(from, to, insert) {
      view.dispatch({ changes: { from: clamp(from), to: clamp(to), insert }, userEvent: 'input.replace' });
    },
    edit(next) {
      const { from, to, insert } = minimalChange(view.state.doc.toString(), next);
      if (from !== to || insert !== '') view.dispatch({ changes: { from, to, insert }, userEvent: 'input.replace' });
    },
    selection() {
      const { from, to } = view.state.selection.main;
      return { from, to };
    },
    caretOffset() {
      return offsetMapper(documentText()).toOriginal(view.state.selection.main.head);
    },
    placeCaret(offset) {
      const pos = clamp(offsetMapper(documentText()).fromOriginal(offset));
      view.dispatch({ selection: EditorSelection.cursor(pos), effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
    },
    select(from, to, options = {}) {
      const anchor = clamp(from);
      view.dispatch({
        selection: EditorSelection.single(anchor, clamp(to)),
        effects: EditorView.scrollIntoView(anchor, { y: options.top ? 'start' : 'center' }),
      });
      if (options.focus) view.focus();
    },
    focus: () => view.focus(),
    showMatches(matches, current) {
      const length = view.state.doc.length;
      const marks: Range<Decoration>[] = [];
      matches.forEach((m, i) => {
        if (m.end > m.start && m.end <= length) marks.push((i === current ? currentHit : hit).range(m.start, m.end));
      });
      view.dispatch({ effects: setMatches.of(Decoration.set(marks)) });
    },
    onChange(listener) {
      changeListeners.add(listener);
      return () => changeListeners.delete(listener);
    },
    onText(listener) {
      textListeners.add(listener);
      return () => textListeners.delete(listener);
    },
    onSelection(listener) {
      selectionListeners.add(listener);
      return () => selectionListeners.delete(listener);
    },
    destroy: () => view.destroy(),
  };
}

/**
 * `original` with `changes` applied: the changes are over its "\n" form (where
 * "\r\n" and a lone "\r" are each one "\n"), the bytes between them are
 * copied from `original`, and line ends in inserted text are written as the
 * original's.
 *
 *   applyChanges("a\r\nb\n", <insert "x\ny" at 2>)   // => "a\r\nx\nyb\n"
 */
export function applyChanges(original: string, changes: ChangeSet): string {
  const eol = lineEnd(original);
  const { toOriginal } = offsetMapper(original);
  let out = '';
  let copied = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    const from = toOriginal(fromA);
    const to = toOriginal(toA);
    out += original.slice(copied, from) + inserted.sliceString(0, inserted.length, eol);
    copied = to;
  });
  return out + original.slice(copied);
}

/**
 * Offsets between `text` and its "\n" form, where each "\r\n" is one
 * character. `toOriginal` is fastest for offsets given in increasing order.
 *
 *   offsetMapper("a\r\nb").toOriginal(2)     // => 3 (the "b")
 *   offsetMapper("a\r\nb").fromOriginal(3)   // => 2
 */
export function offsetMapper(text: string): { toOriginal(pos: number): number; fromOriginal(offset: number): number } {
  // Where each "\r\n" is in the "\n" form: an offset past it is one more in `text` for each.
  const pairs: number[] = [];
  for (let i = text.indexOf('\r\n'); i >= 0; i = text.indexOf('\r\n', i + 2)) pairs.push(i - pairs.length);
  let seen = 0;
  return {
    toOriginal(pos) {
      if (seen > 0 && pairs[seen - 1] >= pos) seen = 0;
      while (seen < pairs.length && pairs[seen] < pos) seen++;
      return pos + seen;
    },
    fromOriginal(offset) {
      // The pairs wholly before the offset; an offset between "\r" and "\n" goes after that line end.
      let before = 0;
      while (before < pairs.length && pairs[before] + before + 1 < offset) before++;
      return offset - before;
    },
  };
}

/** The one replacement that turns `a` into `b`: what lies between their common start and end. */
export function minimalChange(a: string, b: string): { from: number; to: number; insert: string } {
  let start = 0;
  const shorter = Math.min(a.length, b.length);
  while (start < shorter && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let end = 0;
  while (end < shorter - start && a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)) end++;
  return { from: start, to: a.length - end, insert: b.slice(start, b.length - end) };
}
