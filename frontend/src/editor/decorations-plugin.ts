/**
 * Block decorations of the rich view: task boxes that assistive technology
 * can read, alt text as an image's tooltip, and code colouring (its code
 * loaded the first time a block with a language is seen). Only the blocks a
 * change touched are decorated again.
 */
import { $prose } from '@milkdown/kit/utils';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { type DecorateBlock, decorateAll, updateBlockDecorations } from './block-decorations';

type Highlighter = typeof import('./highlight');

const decorKey = new PluginKey<DecorationSet>('inkroveDecorations');

/**
 * Decorations of one top-level block, relative to its start: task boxes with
 * their state, alt text as an image's tooltip, and code colouring. Blocks a
 * transaction did not touch are the same objects, so the cache keeps typing
 * cheap in a long document.
 */
type Spec = { kind: 'widget' | 'node' | 'inline'; from: number; to: number; attrs: Record<string, string> };
const blockCache = new WeakMap<ProseNode, { highlighted: boolean; specs: Spec[] }>();

function blockSpecs(block: ProseNode, highlighter: Highlighter | null, wantHighlighter: () => void): Spec[] {
  const cached = blockCache.get(block);
  if (cached && (cached.highlighted || !highlighter)) return cached.specs;
  const specs: Spec[] = [];
  let highlighted = true;
  const visit = (n: ProseNode, pos: number) => {
    if (n.type.name === 'list_item' && n.attrs.checked != null) {
      const checked = String(!!n.attrs.checked);
      specs.push({ kind: 'widget', from: pos + 1, to: pos + 1, attrs: { checked } });
    }
    if (n.type.name === 'image' && n.attrs.alt && !n.attrs.title) specs.push({ kind: 'node', from: pos, to: pos + n.nodeSize, attrs: { title: String(n.attrs.alt) } });
    if (n.type.name === 'code_block' && n.attrs.language) {
      if (!highlighter) {
        highlighted = false;
        wantHighlighter();
      } else {
        for (const t of highlighter.highlight(n.textContent, String(n.attrs.language))) {
          specs.push({ kind: 'inline', from: pos + 1 + t.from, to: pos + 1 + t.to, attrs: { class: t.className } });
        }
      }
      return;
    }
    if (n.isTextblock && n.type.name !== 'paragraph') return;
    n.forEach((child, offset) => visit(child, pos + 1 + offset));
  };
  visit(block, 0);
  blockCache.set(block, { highlighted, specs });
  return specs;
}

function taskBox(checked: boolean): HTMLElement {
  const box = document.createElement('span');
  box.className = 'task-state';
  box.setAttribute('role', 'checkbox');
  box.setAttribute('aria-checked', String(checked));
  box.setAttribute('aria-label', 'Task done');
  box.contentEditable = 'false';
  return box;
}

/** The decorations of one block, at its place in the document. */
function blockDecorations(highlighter: Highlighter | null, wantHighlighter: () => void): DecorateBlock {
  return (block, offset, into) => {
    for (const s of blockSpecs(block, highlighter, wantHighlighter)) {
      const from = offset + s.from;
      const to = offset + s.to;
      if (s.kind === 'widget') into.push(Decoration.widget(from, () => taskBox(s.attrs.checked === 'true'), { side: -1, key: `task-${s.attrs.checked}`, ignoreSelection: true }));
      else if (s.kind === 'node') into.push(Decoration.node(from, to, s.attrs));
      else into.push(Decoration.inline(from, to, s.attrs));
    }
  };
}

export const decorationsPlugin = $prose(() => {
  let highlighter: Highlighter | null = null;
  let loading = false;
  let view: EditorView | null = null;
  const want = () => {
    if (loading) return;
    loading = true;
    void import('./highlight').then((loaded) => {
      highlighter = loaded;
      if (view && !view.isDestroyed) view.dispatch(view.state.tr.setMeta(decorKey, 'highlighter'));
    });
  };
  return new Plugin<DecorationSet>({
    key: decorKey,
    state: {
      init: (_config, state) => decorateAll(state.doc, blockDecorations(highlighter, want)),
      // Code colouring that just arrived redoes every block; an edit redoes the blocks it changed.
      apply: (tr, value, old, state) =>
        tr.getMeta(decorKey) ? decorateAll(state.doc, blockDecorations(highlighter, want)) : updateBlockDecorations(value, tr, old.doc, blockDecorations(highlighter, want)),
    },
    props: { decorations: (state) => decorKey.getState(state) },
    view: (v) => {
      view = v;
      return { destroy: () => (view = null) };
    },
  });
});

