/**
 * The WYSIWYG Markdown editor around Milkdown's kit. It is loaded lazily, so
 * the first screen does not wait for it.
 *
 * The editor never reformats a document behind the user's back: getBody()
 * returns the loaded text unchanged until the user's edits change the
 * document, and after an edit only the top-level blocks that differ are
 * written anew; every untouched block keeps its original source.
 */
import { Editor, editorViewCtx, editorViewOptionsCtx, defaultValueCtx, parserCtx, remarkCtx, remarkStringifyOptionsCtx, rootCtx, serializerCtx } from '@milkdown/kit/core';
import { SerializerState } from '@milkdown/kit/transformer';
import { type Options, toMarkdown } from 'mdast-util-to-markdown';
import { commonmark, imageSchema, linkSchema, remarkPreserveEmptyLinePlugin, syncHeadingIdPlugin, syncListOrderPlugin } from '@milkdown/kit/preset/commonmark';
import { gfm } from '@milkdown/kit/preset/gfm';
import { history } from '@milkdown/kit/plugin/history';
import { clipboard } from '@milkdown/kit/plugin/clipboard';
import { $inputRule, $prose, $remark } from '@milkdown/kit/utils';
import { InputRule } from '@milkdown/kit/prose/inputrules';
import { type EditorState, Plugin, TextSelection, type Transaction } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import type { EditorView } from '@milkdown/kit/prose/view';
import { mapBlocks, type SourceMap } from '../lib/source-map';
import { lineEnd, withLineEnd } from '../lib/splice';
import { addWayOut, editingBasics, sameWithoutTrailingParagraph, withoutTrailingParagraph } from './editing-basics';
import { largeDocumentTyping, linkFollowing, taskTicking } from './document-plugins';
import { configurePaste, PastedSources, plainTextPaste } from './paste';
import { footnoteRule, htmlView, remarkWikiLinks, tags, wikiLinkClick, wikiLinkRule, wikiLinkSchema } from './constructs';
import { configureMath, mathPlugins } from './math';
import { diagramPlugins } from './diagram';
import { changedRange, type Loaded, rewrite, type Rewriter } from './minimal-rewrite';
import { affordancePlugins, configureAffordances } from './affordances';
import { farBlocks } from './far-blocks';
import { attachmentDrop } from './attachment-drop';
import { hideFromReactSelection } from './react-selection';
import { type ParsedDocument, ParseCache, toEntry } from './parse-cache';
import { keepParse, readParse } from '../lib/parse-store';

export { controlsFor, type Controls } from './affordances';

export interface MarkdownEditor {
  /** The body as Markdown: the loaded text itself while the user has changed nothing. */
  getBody(): string;
  /** True when the document differs from the one loaded. */
  isChanged(): boolean;
  /** Replaces the whole document (taking another version); it counts as loaded, not as an edit. */
  load(body: string): void;
  /** Where the top-level block holding the caret starts in `getBody()`'s text (exactly while nothing changed; else found near its place). */
  caretOffset(): number;
  /** Puts the caret at the start of the block at `offset` of the loaded text and scrolls there. */
  placeCaret(offset: number): void;
  focus(): void;
  destroy(): void;
  /** For tests and benchmarks: the ProseMirror view. */
  readonly view: EditorView;
}

/**
 * Texts parsed in this tab, for opening them again without parsing (exported
 * for tests). Texts shorter than `cachedFrom` parse in a few milliseconds and
 * are not kept.
 */
export const parsedTexts = new ParseCache({ entries: 8, chars: 3 * 1024 * 1024 });
const cachedFrom = 20_000;
/** Texts up to this long are also kept in the browser, for other tabs and later visits. */
const storedUpTo = 512 * 1024;
// The editor's built chunk: its name changes with its code and the code it
// imports, and a parse is used only by the code that made it. A development
// server's modules keep their names as their code changes: nothing is kept.
const build = import.meta.env.DEV ? null : new URL(import.meta.url).pathname;

/** The kept parse of `body`, from this tab or from the browser; a slow or failing browser store counts as none. */
async function keptParse(body: string): Promise<ParsedDocument | undefined> {
  if (body.length < cachedFrom) return undefined;
  const inTab = parsedTexts.get(body);
  if (inTab) return inTab;
  if (build === null || body.length > storedUpTo) return undefined;
  const timeout = new Promise<undefined>((resolve) => setTimeout(() => resolve(undefined), 300));
  const stored = await Promise.race([readParse(build, body).catch(() => undefined), timeout]);
  if (!stored) return undefined;
  parsedTexts.put(body, stored);
  return stored;
}

/**
 * Links typed in the rich view. "[text](url)" becomes a link when its ")" is
 * typed (image syntax, "![…](…)", is left to the image rule); without this rule the brackets would be written escaped. A bare
 * "http(s)://" address becomes a link when a space follows it, so that it is
 * written as a link and not with its ":" escaped to keep it from being one.
 *
 * Milkdown runs input rules itself: the handler gets the range of the match
 * without the text just typed (which is not in the document yet).
 */
const markdownLinkRule = $inputRule(
  (ctx) =>
    new InputRule(/(?<!!)\[([^\]\n]+)\]\(([^()\s]+)\)$/, (state, match, start, end) => {
      if (inCode(state, start, end)) return null;
      const [, label, href] = match;
      const link = linkSchema.type(ctx);
      return state.tr.replaceWith(start, end, state.schema.text(label, [...state.doc.resolve(start).marks(), link.create({ href })])).removeStoredMark(link);
    }),
);
/** "![alt](url "title")" becomes an image when its ")" is typed. */
const imageRule = $inputRule(
  (ctx) =>
    new InputRule(/!\[([^\]\n]*)\]\(([^()\s]+)(?:\s+"([^"\n]*)")?\)$/, (state, match, start, end) => {
      if (inCode(state, start, end)) return null;
      const [, alt, src, title] = match;
      return state.tr.replaceWith(start, end, imageSchema.type(ctx).create({ src, alt, title: title ?? '' }));
    }),
);
const bareLinkRule = $inputRule(
  (ctx) =>
    new InputRule(/(?:^|[\s(])(https?:\/\/[^\s<>]*[^\s<>.,;:!?'")\]*_~])([.,;:!?'")\]*_~]*)(\s)$/, (state, match, start, end) => {
      const link = linkSchema.type(ctx);
      // The space that ends the address: typed now, or already there (after composing).
      const at = state.selection.from;
      const typed = match[0].length - (at - start);
      const urlTo = at - (typed ? 0 : 1) - match[2].length;
      const urlFrom = urlTo - match[1].length;
      if (inCode(state, urlFrom, urlTo) || state.doc.rangeHasMark(urlFrom, urlTo, link)) return null;
      const tr = typed ? state.tr.insertText(match[3], at, end) : state.tr;
      return tr.addMark(urlFrom, urlTo, link.create({ href: match[1] }));
    }),
);

/** True when text in the range carries a code mark: Markdown typed there stays text. */
function inCode(state: EditorState, from: number, to: number): boolean {
  let code = false;
  state.doc.nodesBetween(from, Math.max(to, from + 1), (node) => {
    if (node.marks.some((mark) => mark.type.spec.code)) code = true;
  });
  return code || state.doc.resolve(from).marks().some((mark) => mark.type.spec.code);
}

/**
 * An editor in `root` showing `body`. `name` is the document's: a parse kept
 * in the browser is kept under it (and dropped with it); without one, only in
 * this tab.
 */
export async function createMarkdownEditor(root: HTMLElement, body: string, onChange: () => void, name?: string): Promise<MarkdownEditor> {
  // The parser drops a byte-order mark, so the positions of its blocks are
  // in the text after it: the editor works on that text and the mark is put
  // back in front of what it writes.
  let mark = byteOrderMark(body);
  const inner = await createBodyEditor(root, body.slice(mark.length), onChange, name);
  return {
    view: inner.view,
    getBody: () => mark + inner.getBody(),
    isChanged: () => inner.isChanged(),
    load(next) {
      mark = byteOrderMark(next);
      inner.load(next.slice(mark.length));
    },
    caretOffset: () => mark.length + inner.caretOffset(),
    placeCaret: (offset) => inner.placeCaret(Math.max(0, offset - mark.length)),
    focus: () => inner.focus(),
    destroy: () => inner.destroy(),
  };
}

function byteOrderMark(text: string): string {
  return text.startsWith('\uFEFF') ? '\uFEFF' : '';
}

/** The editor of a text without a byte-order mark. */
async function createBodyEditor(root: HTMLElement, body: string, onChange: () => void, name?: string): Promise<MarkdownEditor> {
  let notifying = true;
  const pasted = new PastedSources();
  let parseText: ((markdown: string) => ProseNode) | null = null;
  // Tells the document of every change the user made (not of loading another version).
  const changeNotifier = $prose(
    () =>
      new Plugin({
        view: () => ({
          update: (view, prev) => {
            if (notifying && !sameWithoutTrailingParagraph(view.state.doc, prev.doc)) onChange();
          },
        }),
      }),
  );

  // Where each top-level block of the text last parsed is, seen before any
  // transformer reshapes the tree.
  const kept = await keptParse(body);
  let parsedMap: SourceMap | null = kept?.map ?? null;
  const blockMap = $remark('inkroveBlockMap', () => () => (tree: unknown) => {
    parsedMap = mapBlocks(tree as Parameters<typeof mapBlocks>[0]);
  });

  const editor = await Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, root);
      ctx.set(defaultValueCtx, kept ? { type: 'json', value: JSON.parse(kept.doc) } : body);
      ctx.update(editorViewOptionsCtx, (options) => ({
        ...options,
        attributes: { role: 'textbox', 'aria-multiline': 'true', 'aria-label': 'Document text' },
      }));
      // "-" bullets and "---" rules; the rest stays at the stringifier's defaults.
      ctx.update(remarkStringifyOptionsCtx, (options) => ({ ...options, bullet: '-' as const, rule: '-' as const }));
    })
    .config(configureAffordances)
    .config(configurePaste)
    .config(configureMath)
    .use(blockMap)
    .use(affordancePlugins)
    .use(editingBasics)
    .use(farBlocks)
    // Heading ids and list item labels would be rewritten after changes,
    // which makes untouched blocks look edited, and both walk the whole
    // document on every keystroke. Nothing here links to heading ids, and
    // ordered lists are numbered by the browser.
    // An empty paragraph would be written as "<br />" (and "<br />" lines read
    // as empty paragraphs): here it is written as the blank lines it shows.
    .use(commonmark.filter((plugin) => ![syncHeadingIdPlugin, syncListOrderPlugin, ...remarkPreserveEmptyLinePlugin].includes(plugin)))
    .use(gfm)
    .use([remarkWikiLinks, wikiLinkSchema, wikiLinkClick, tags, htmlView].flat())
    .use(mathPlugins)
    .use(diagramPlugins)
    .use([markdownLinkRule, imageRule, wikiLinkRule, footnoteRule, bareLinkRule])
    .use(history)
    // Before the clipboard's own paste handling, which would take a pasted picture's HTML.
    .use(attachmentDrop)
    .use(plainTextPaste((text) => {
      const doc = parseText!(text);
      return { doc, map: aligned(parsedMap, doc) };
    }, pasted))
    .use(clipboard)
    .use([largeDocumentTyping, taskTicking, linkFollowing, changeNotifier])
    .create();

  const view = editor.ctx.get(editorViewCtx);
  hideFromReactSelection(view.dom);
  const serialize = editor.ctx.get(serializerCtx);
  const parse = editor.ctx.get(parserCtx);
  parseText = parse;

  // The parser's blocks must line up one to one with the editor's.
  const aligned = (map: SourceMap | null, doc: ProseNode) => (map && map.blocks.length === doc.childCount ? map : null);
  const parsedMapOfBody = aligned(parsedMap, view.state.doc);
  if (!kept && parsedMapOfBody && body.length >= cachedFrom) {
    void toEntry(view.state.doc, parsedMapOfBody, view.state.schema).then((entry) => {
      if (!entry) return;
      parsedTexts.put(body, entry);
      if (build !== null && name !== undefined && body.length <= storedUpTo) keepParse(build, name, body, entry).catch(() => {});
    });
  }
  notifying = false;
  addWayOut(view);
  notifying = true;
  let original = body;
  let loadedDoc = withoutTrailingParagraph(view.state.doc);
  let loadedMap = aligned(parsedMap, loadedDoc);
  let cache: { doc: ProseNode; body: string } | null = null;

  // Blocks written anew go through the same writer as the serialiser, with the options of their own style.
  const remark = editor.ctx.get(remarkCtx);
  const stringifyOptions = editor.ctx.get(remarkStringifyOptionsCtx) as Options;
  const extensions = (remark.data('toMarkdownExtensions') ?? []) as Options[];
  const writeNodes = (nodes: readonly ProseNode[], style?: Options) => {
    const tree = new SerializerState(view.state.schema).run(view.state.schema.topNodeType.create(null, [...nodes])).build();
    return toMarkdown(tree as Parameters<typeof toMarkdown>[0], { ...stringifyOptions, ...style, extensions }).replace(/\n+$/, '');
  };
  // Markdown drops the spaces at the start and end of a paragraph: a stretch of one reads back without them.
  const readsAsNode = (markdown: string, node: ProseNode) => {
    const read = parse(markdown);
    if (read.childCount !== 1) return false;
    const lead = node.firstChild?.isText ? /^\s*/.exec(node.firstChild.text!)![0].length : 0;
    const trail = node.lastChild?.isText ? /\s*$/.exec(node.lastChild.text!)![0].length : 0;
    return read.firstChild!.eq(node) || (lead + trail < node.content.size && read.firstChild!.eq(node.cut(lead, node.content.size - trail)));
  };
  const rewriter: Rewriter = {
    // Pasted nodes are written as the text that was pasted.
    write: (nodes, style) => pasted.write(nodes, (some) => writeNodes(some, style), readsAsNode) ?? writeNodes(nodes, style),
    read: (markdown) => parse(markdown),
  };
  // A document whose every line ends in "\r\n" keeps that for what is written anew.
  const write = (doc: ProseNode) => withLineEnd(serialize(doc), lineEnd(original));
  const compute = (doc: ProseNode): string => {
    if (doc.eq(loadedDoc)) return original;
    if (!loadedMap) return write(doc);
    const loaded: Loaded = { text: original, doc: loadedDoc, map: loadedMap };
    return rewrite(loaded, doc, rewriter);
  };

  const api: MarkdownEditor = {
    view,
    getBody() {
      const doc = view.state.doc;
      if (cache?.doc !== doc) cache = { doc, body: compute(withoutTrailingParagraph(doc)) };
      return cache.body;
    },
    isChanged() {
      return api.getBody() !== original;
    },
    caretOffset() {
      const doc = withoutTrailingParagraph(view.state.doc);
      if (doc.childCount === 0) return 0;
      const index = Math.min(view.state.doc.resolve(view.state.selection.from).index(0), doc.childCount - 1);
      const body = api.getBody();
      if (loadedMap && (doc === loadedDoc || doc.eq(loadedDoc))) return loadedMap.blocks[index].start;
      return nearBlock(body, doc.child(index).textContent, Math.round((index / doc.childCount) * body.length));
    },
    placeCaret(offset) {
      const doc = view.state.doc;
      const blocks = loadedMap?.blocks;
      // The last block starting at or before the offset; without a map, the block as far into the document.
      let lo = 0;
      let hi = (blocks?.length ?? doc.childCount) - 1;
      if (!blocks) lo = hi = Math.max(0, Math.min(hi, Math.floor((offset / Math.max(1, original.length)) * doc.childCount)));
      while (blocks && lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (blocks[mid].start <= offset) lo = mid;
        else hi = mid - 1;
      }
      let pos = 0;
      for (let i = 0; i < lo; i++) pos += view.state.doc.child(i).nodeSize;
      view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(pos + 1))).scrollIntoView());
    },
    load(next) {
      pasted.clear();
      notifying = false;
      let map: SourceMap | null;
      try {
        const doc = parse(next);
        map = parsedMap;
        view.dispatch(replaceChanged(view.state.tr, doc).setMeta('addToHistory', false));
      } finally {
        notifying = true;
      }
      original = next;
      loadedDoc = withoutTrailingParagraph(view.state.doc);
      loadedMap = aligned(map, loadedDoc);
      cache = null;
    },
    focus() {
      view.focus();
    },
    destroy() {
      void editor.destroy();
    },
  };
  return api;
}

/**
 * Replaces the document with `doc` where the two differ only, so that the
 * caret and the scroll position stay where the text around them did not
 * change (another version shown, a merge with changes made elsewhere).
 */
function replaceChanged(tr: Transaction, doc: ProseNode): Transaction {
  const old = tr.doc;
  const range = changedRange(old, doc);
  if (!range) return tr;
  const { start, endA, endB } = range;
  try {
    tr.replace(start, endA, doc.slice(start, endB));
    if (tr.doc.eq(doc)) return tr;
  } catch {
    // Fitting the slice failed: the whole document is replaced below.
  }
  return tr.replaceWith(0, tr.doc.content.size, doc.content);
}

/**
 * Where a block whose text begins with `text` starts in `body`, looked for
 * around `estimate`: the line of the nearest occurrence of its first words,
 * or of the estimate when they are not found.
 */
export function nearBlock(body: string, text: string, estimate: number): number {
  const words = text.trim().match(/^[\p{L}\p{N}]+(?: [\p{L}\p{N}]+){0,3}/u)?.[0];
  let at = Math.max(0, Math.min(estimate, body.length));
  if (words && words.length >= 3) {
    const after = body.indexOf(words, at);
    const before = body.lastIndexOf(words, at);
    if (after >= 0 && (before < 0 || after - at <= at - before)) at = after;
    else if (before >= 0) at = before;
  }
  return body.lastIndexOf('\n', at - 1) + 1;
}
