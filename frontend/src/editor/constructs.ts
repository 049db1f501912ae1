/**
 * The constructs people write that CommonMark and GFM leave to the editor:
 *
 * - wiki links "[[name]]" and "[[name|label]]": links to documents, opened
 *   with a click, written back exactly as written;
 * - footnote references typed as "[^label]";
 * - "#tags": shown as tags (a decoration: the text stays text);
 * - HTML, block and inline: shown rendered after sanitising (DOMPurify), as
 *   a box that cannot be edited here; it is written back as it was.
 */
import { $inputRule, $nodeSchema, $prose, $remark, $view } from '@milkdown/kit/utils';
import { htmlSchema } from '@milkdown/kit/preset/commonmark';
import { InputRule } from '@milkdown/kit/prose/inputrules';
import { Plugin, PluginKey, type EditorState } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import DOMPurify from 'dompurify';
import './constructs.css';
import { hashForName } from '../lib/names';
import { parseWikiLink, wikiLinkDocument, wikiLinkPattern } from '../lib/wiki-links';
import { type DecorateBlock, decorateAll, updateBlockDecorations } from './block-decorations';

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
  position?: { start: { offset?: number }; end: { offset?: number } };
}

/**
 * Splits the text of the tree at wiki links into "wikiLink" nodes. Only
 * "[[…]]" written as such counts: the source is looked at, so that "\\[\\[x]]"
 * stays text.
 */
export const remarkWikiLinks = $remark('inkroveWikiLinks', () => () => (tree: unknown, file: unknown) => {
  const source = String((file as { value?: unknown } | undefined)?.value ?? '');
  const stack: MdNode[] = [tree as MdNode];
  while (stack.length) {
    const node = stack.pop()!;
    if (!node.children || node.type === 'link' || node.type === 'linkReference') continue;
    const out: MdNode[] = [];
    let split = false;
    for (const child of node.children) {
      if (child.type !== 'text' || !child.value?.includes('[[')) {
        out.push(child);
        if (child.children) stack.push(child);
        continue;
      }
      const text = child.value;
      const start = child.position?.start.offset;
      const end = child.position?.end.offset;
      const written = typeof start === 'number' && typeof end === 'number' ? source.slice(start, end) : null;
      let last = 0;
      wikiLinkPattern.lastIndex = 0;
      for (let m = wikiLinkPattern.exec(text); m; m = wikiLinkPattern.exec(text)) {
        if (!parseWikiLink(m[0]) || (written !== null && written !== text && !written.includes(m[0]))) continue;
        if (written === null) continue;
        if (m.index > last) out.push({ type: 'text', value: text.slice(last, m.index) });
        out.push({ type: 'wikiLink', value: m[0] });
        last = m.index + m[0].length;
        split = true;
      }
      if (last === 0) out.push(child);
      else if (last < text.length) out.push({ type: 'text', value: text.slice(last) });
    }
    if (split) node.children = out;
  }
});

export const wikiLinkSchema = $nodeSchema('wiki_link', () => ({
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  attrs: { raw: { default: '' } },
  parseDOM: [{ tag: 'a[data-wiki-link]', getAttrs: (dom) => ({ raw: (dom as HTMLElement).dataset.wikiLink ?? '' }) }],
  toDOM: (node) => {
    const link = parseWikiLink(node.attrs.raw);
    const target = link ? wikiLinkDocument(link.target) : '';
    return ['a', { class: 'wiki-link', href: hashForName(target), 'data-wiki-link': node.attrs.raw, title: target }, link?.label ?? node.attrs.raw];
  },
  parseMarkdown: {
    match: (node) => node.type === 'wikiLink',
    runner: (state, node, type) => {
      state.addNode(type, { raw: node.value as string });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === 'wiki_link',
    // Written as raw text: as text it would be escaped.
    runner: (state, node) => {
      state.addNode('html', undefined, node.attrs.raw);
    },
  },
}));

export const wikiLinkRule = $inputRule(
  (ctx) =>
    new InputRule(/\[\[([^[\]|\n]+)(?:\|([^[\]\n]+))?\]\]$/, (state, match, start, end) => {
      if (inCode(state, start) || !parseWikiLink(match[0])) return null;
      return state.tr.replaceWith(start, end, wikiLinkSchema.type(ctx).create({ raw: match[0] }));
    }),
);

/** "[^label]" typed becomes a footnote reference. */
export const footnoteRule = $inputRule(
  () =>
    new InputRule(/\[\^([^\]\s^]+)\]$/, (state, match, start, end) => {
      const type = state.schema.nodes.footnote_reference;
      if (!type || inCode(state, start)) return null;
      return state.tr.replaceWith(start, end, type.create({ label: match[1] }));
    }),
);

/** True when `at` is in a code block or in code text: Markdown typed there stays text. */
export function inCode(state: EditorState, at: number): boolean {
  const $at = state.doc.resolve(at);
  return !!$at.parent.type.spec.code || $at.marks().some((mark) => mark.type.spec.code);
}

/** A click on a wiki link opens its document. */
export const wikiLinkClick = $prose(
  () =>
    new Plugin({
      props: {
        handleClickOn: (_view, _pos, node, _nodePos, event) => {
          if (node.type.name !== 'wiki_link' || event.button !== 0) return false;
          const link = parseWikiLink(node.attrs.raw);
          if (!link) return false;
          window.location.hash = hashForName(wikiLinkDocument(link.target));
          event.preventDefault();
          return true;
        },
      },
    }),
);

// A tag: "#" and letters, digits, "_", "-" or "/", after a space or at the start of a line.
const tagPattern = /(^|[\s(])(#[\p{L}\p{N}_/-]*[\p{L}_][\p{L}\p{N}_/-]*)/gu;

function tagDecorations(block: ProseNode, offset: number, into: Decoration[]): void {
  block.descendants((node, pos) => {
    if (node.isTextblock && node.type.spec.code) return false;
    if (!node.isText || node.marks.some((mark) => mark.type.spec.code || mark.type.name === 'link')) return true;
    const text = node.text!;
    if (!text.includes('#')) return false;
    tagPattern.lastIndex = 0;
    for (let m = tagPattern.exec(text); m; m = tagPattern.exec(text)) {
      const from = offset + pos + m.index + m[1].length;
      into.push(Decoration.inline(from, from + m[2].length, { class: 'tag' }));
    }
    return false;
  });
}

const tagsOfBlock: DecorateBlock = (block, offset, into) => tagDecorations(block, offset + 1, into);

const tagsKey = new PluginKey<DecorationSet>('inkroveTags');

/** "#tags" shown as tags; only the blocks a change touched are looked at again. */
export const tags = $prose(
  () =>
    new Plugin({
      key: tagsKey,
      state: {
        init: (_config, state) => decorateAll(state.doc, tagsOfBlock),
        apply: (tr, set, oldState) => updateBlockDecorations(set, tr, oldState.doc, tagsOfBlock),
      },
      props: {
        decorations: (state) => tagsKey.getState(state),
      },
    }),
);

/** HTML shown rendered after sanitising; the source is its title. It cannot be edited here. */
export const htmlView = $view(htmlSchema.node, () => (node) => {
  const value = String(node.attrs.value ?? '');
  const dom = document.createElement('span');
  dom.className = 'html-rendered';
  dom.contentEditable = 'false';
  dom.title = value;
  dom.dataset.type = 'html';
  const clean = DOMPurify.sanitize(value, { USE_PROFILES: { html: true } });
  // A comment or a tag of its own (an opening "<div>" alone) renders as nothing: show the source.
  if (clean.trim() === '' || !/<\/|\/>|<(img|br|hr|input)\b/i.test(value)) {
    dom.classList.add('html-source');
    dom.textContent = value;
  } else {
    dom.innerHTML = clean;
  }
  return { dom, ignoreMutation: () => true, stopEvent: () => false };
});
