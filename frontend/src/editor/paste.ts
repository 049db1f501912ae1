/**
 * Pasting into the rich view keeps what was pasted.
 *
 * Plain text (Markdown, or a line with an address in it) is parsed as
 * Markdown and inserted as parsed, and the text is remembered with the nodes
 * it made: when those nodes are written, they are written as the text that
 * was pasted (a table's "|---|" stays, a bare address stays bare, "&" stays)
 * instead of as the writer would write them.
 *
 * Pasted HTML becomes what a person would type: a code block keeps the
 * language of its "language-…" class and loses the line end before its
 * closing tag, and an image's alt text stays its alt text (not its title).
 */
import type { Ctx } from '@milkdown/kit/ctx';
import { codeBlockSchema, imageSchema } from '@milkdown/kit/preset/commonmark';
import { Fragment, type Node as ProseNode, type Schema, Slice } from '@milkdown/kit/prose/model';
import { Plugin } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';
import type { SourceMap } from '../lib/source-map';

/** Nodes made by a paste and the text they were parsed from. */
interface Pasted {
  /** The inline content of a one-paragraph paste, or one pasted block. */
  content: Fragment | ProseNode;
  source: string;
}

type PastedInline = Pasted & { content: Fragment };

/** The first of `pieces` that `content` holds at `at`. */
function pastedAt(content: Fragment, at: number, pieces: readonly PastedInline[]): PastedInline | undefined {
  for (const piece of pieces) {
    const end = at + piece.content.size;
    if (end <= content.size && content.cut(at, end).eq(piece.content)) return piece;
  }
  return undefined;
}

/** How many pastes are remembered: the nodes of older ones are written as the writer writes them. */
const kept = 32;

export class PastedSources {
  private entries: Pasted[] = [];

  add(entry: Pasted): void {
    this.entries.push(entry);
    if (this.entries.length > kept) this.entries.shift();
  }

  clear(): void {
    this.entries = [];
  }

  /**
   * `nodes` written with their pasted sources where they have one (the
   * others by `write`), or null when none holds pasted nodes. Each node so
   * written must read back as itself (`reads`), or null is returned.
   */
  write(nodes: readonly ProseNode[], write: (nodes: readonly ProseNode[]) => string, reads: (markdown: string, node: ProseNode) => boolean): string | null {
    if (this.entries.length === 0) return null;
    const sources = nodes.map((n) => this.sourceOf(n, write));
    if (sources.every((s) => s === null)) return null;
    if (sources.some((s, i) => s !== null && !reads(s, nodes[i]))) return null;
    return nodes.map((n, i) => sources[i] ?? write([n])).join('\n\n');
  }

  /** A pasted block's source, or a paragraph with pasted text in it written with that text as pasted; null when it has none. */
  private sourceOf(node: ProseNode, write: (nodes: readonly ProseNode[]) => string): string | null {
    for (let i = this.entries.length - 1; i >= 0; i--) {
      const { content, source } = this.entries[i];
      if (!(content instanceof Fragment) && node.eq(content)) return source;
    }
    return node.type.name === 'paragraph' ? this.inlineSource(node, write) : null;
  }

  private inlineSource(node: ProseNode, write: (nodes: readonly ProseNode[]) => string): string | null {
    // Pasted inline content, the latest paste first.
    const pieces = this.entries.filter((e): e is PastedInline => e.content instanceof Fragment).reverse();
    if (!pieces.length) return null;
    const content = node.content;
    let at = 0;
    let from = 0;
    let out = '';
    let found = false;
    // What was not pasted: plain text as it is (as typed text is), anything else as the writer writes it.
    const rest = (to: number) => {
      if (to <= from) return;
      const piece = content.cut(from, to);
      let plain = true;
      piece.forEach((child) => {
        if (!child.isText || child.marks.length) plain = false;
      });
      out += plain ? piece.textBetween(0, piece.size) : write([node.type.create(node.attrs, piece)]);
    };
    while (at < content.size) {
      const entry = pastedAt(content, at, pieces);
      if (!entry) {
        at++;
        continue;
      }
      rest(at);
      out += entry.source;
      at += entry.content.size;
      from = at;
      found = true;
    }
    if (!found) return null;
    rest(content.size);
    return out;
  }
}

/**
 * The paste of plain text: parsed as Markdown, inserted as parsed, its source
 * remembered. `parse` gives a map only when it has one block for each of the
 * document's children.
 */
export function plainTextPaste(parse: (markdown: string) => { doc: ProseNode; map: SourceMap | null }, sources: PastedSources) {
  return $prose(
    () =>
      new Plugin({
        props: {
          handlePaste: (view, event) => {
            const data = event.clipboardData;
            if (!data || data.getData('text/html') || data.getData('vscode-editor-data')) return false;
            const text = data.getData('text/plain').replace(/\r\n?/g, '\n');
            if (!text.trim() || view.state.selection.$from.parent.type.spec.code) return false;
            const { doc, map } = parse(text);
            if (doc.childCount === 0) return false;
            const only = doc.firstChild!;
            let slice: Slice;
            const line = text.replace(/^\n+|\n+$/g, '');
            if (doc.childCount === 1 && only.type.name === 'paragraph' && !line.includes('\n')) {
              // Text within a line joins the paragraph at the caret, with the spaces around it
              // (which Markdown would drop at the start and end of a paragraph).
              const schema = view.state.schema;
              const lead = /^[ \t]*/.exec(line)![0];
              const trail = line.length > lead.length ? /[ \t]*$/.exec(line)![0] : '';
              const marks = view.state.selection.$from.marks();
              let content = only.content;
              if (lead) content = Fragment.from(schema.text(lead, marks)).append(content);
              if (trail) content = content.append(Fragment.from(schema.text(trail, marks)));
              slice = new Slice(content, 0, 0);
              sources.add({ content, source: line });
            } else {
              slice = new Slice(doc.content, 0, 0);
              if (map) {
                doc.forEach((block, _offset, i) => sources.add({ content: block, source: text.slice(map.blocks[i].start, map.blocks[i].end) }));
              }
            }
            view.dispatch(view.state.tr.replaceSelection(slice).scrollIntoView().setMeta('paste', true).setMeta('uiEvent', 'paste'));
            return true;
          },
        },
      }),
  );
}

/** Reading pasted HTML as a person would have typed it (see above). */
export function configurePaste(ctx: Ctx): void {
  ctx.update(codeBlockSchema.key, (make) => (c) => {
    const spec = make(c);
    return {
      ...spec,
      parseDOM: [
        {
          tag: 'pre',
          preserveWhitespace: 'full' as const,
          getAttrs: (dom: HTMLElement) => ({ language: dom.dataset.language ?? languageOf(dom.querySelector('code')) ?? languageOf(dom) ?? '' }),
          getContent: (dom: Node, schema: Schema) => {
            const text = (dom.textContent ?? '').replace(/\r?\n$/, '');
            return text ? Fragment.from(schema.text(text)) : Fragment.empty;
          },
        },
      ],
    };
  });
  ctx.update(imageSchema.key, (make) => (c) => {
    const spec = make(c);
    return {
      ...spec,
      parseDOM: [
        {
          tag: 'img[src]',
          getAttrs: (dom: HTMLElement) => ({ src: dom.getAttribute('src') ?? '', alt: dom.getAttribute('alt') ?? '', title: dom.getAttribute('title') ?? '' }),
        },
      ],
    };
  });
}

/** The language named by a "language-…" (or "lang-…") class. */
function languageOf(el: Element | null): string | null {
  const found = el?.className.match(/(?:^|\s)lang(?:uage)?-([\w+#.-]+)/);
  return found ? found[1] : null;
}
