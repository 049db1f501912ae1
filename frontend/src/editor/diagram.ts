/**
 * Mermaid diagrams in the rich view: a ```mermaid code block is shown as its
 * diagram, drawn by Mermaid, which is loaded when the first such block is
 * shown. The block stays a code block (its text is written back as any
 * code block's), so its source is one click away: a click on the diagram
 * puts the caret into the source, which is shown above the diagram while the
 * caret is in the block (arrow keys reach it too).
 *
 * Drawing never runs on the typing path: a diagram is drawn when its source
 * has not changed for a moment and the page is idle, one at a time, and a
 * text drawn once is not drawn again (the drawings are kept by their text).
 */
import { $prose, $view } from '@milkdown/kit/utils';
import { codeBlockSchema } from '@milkdown/kit/preset/commonmark';
import { Plugin, PluginKey, TextSelection, type EditorState } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Decoration, DecorationSet, type EditorView, type NodeView } from '@milkdown/kit/prose/view';
import './diagram.css';

type Renderer = typeof import('./diagram-render');
type Drawn = Awaited<ReturnType<Renderer['drawDiagram']>>;

/** How long a diagram's source must stay the same before it is drawn again. */
const settle = 400;
const kept = 100;

const drawings = new Map<string, Promise<Drawn>>();
let renderer: Promise<Renderer> | null = null;
// One drawing at a time, each started in an idle moment.
let queue: Promise<unknown> = Promise.resolve();

const idle = () =>
  new Promise<void>((resolve) => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 2000 });
    else setTimeout(resolve, 0);
  });

/** The drawing of `source`, made once per text. */
function drawing(source: string): Promise<Drawn> {
  let found = drawings.get(source);
  if (found) return found;
  renderer ??= import('./diagram-render');
  const loaded = renderer;
  found = queue.then(idle).then(async () => (await loaded).drawDiagram(source));
  queue = found.catch(() => {});
  if (drawings.size >= kept) drawings.delete(drawings.keys().next().value!);
  drawings.set(source, found);
  return found;
}

const isDiagram = (node: ProseNode) => node.type.name === 'code_block' && String(node.attrs.language).trim().toLowerCase() === 'mermaid';

class DiagramView implements NodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private readonly figure: HTMLElement;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private shown: string | null = null;

  constructor(
    node: ProseNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.dom = document.createElement('div');
    this.dom.className = 'diagram-block';
    const pre = document.createElement('pre');
    pre.dataset.language = String(node.attrs.language);
    this.contentDOM = document.createElement('code');
    pre.append(this.contentDOM);
    this.figure = document.createElement('div');
    this.figure.className = 'diagram diagram-pending';
    this.figure.contentEditable = 'false';
    this.figure.setAttribute('role', 'button');
    this.figure.setAttribute('aria-label', 'Diagram: click to edit its source');
    this.figure.dataset.diagram = node.textContent;
    this.figure.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      this.editSource();
    });
    this.dom.append(pre, this.figure);
    this.show(node.textContent, 0);
  }

  /** Puts the caret at the start of the source, which shows it. */
  private editSource(): void {
    const pos = this.getPos();
    if (pos === undefined) return;
    const { state } = this.view;
    this.view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, pos + 1)).scrollIntoView());
    this.view.focus();
  }

  /** Draws `source` after `wait` ms without change (at once when its drawing is kept). */
  private show(source: string, wait: number): void {
    clearTimeout(this.timer);
    if (source === this.shown) return;
    this.figure.dataset.diagram = source;
    const draw = () => {
      if (source.trim() === '') return this.fill({ error: 'The diagram is empty.' }, source);
      void drawing(source).then((drawn) => {
        if (this.figure.dataset.diagram === source) this.fill(drawn, source);
      });
    };
    if (drawings.has(source) || wait === 0) draw();
    else this.timer = setTimeout(draw, wait);
  }

  private fill(drawn: Drawn, source: string): void {
    this.shown = source;
    this.figure.classList.remove('diagram-pending');
    this.figure.classList.toggle('diagram-error', drawn.svg === undefined);
    if (drawn.svg !== undefined) {
      this.figure.innerHTML = drawn.svg;
      return;
    }
    const message = document.createElement('span');
    message.className = 'diagram-message';
    message.textContent = drawn.error;
    this.figure.replaceChildren(message);
  }

  update(node: ProseNode): boolean {
    if (!isDiagram(node)) return false;
    this.show(node.textContent, settle);
    return true;
  }

  // The drawing is the view's own; the editor looks only at the source.
  ignoreMutation(mutation: MutationRecord | { type: 'selection'; target: Node }): boolean {
    return this.figure.contains(mutation.target);
  }

  stopEvent(event: Event): boolean {
    return this.figure.contains(event.target as Node);
  }

  destroy(): void {
    clearTimeout(this.timer);
  }
}

const diagramView = $view(codeBlockSchema.node, () => (node, view, getPos) => (isDiagram(node) ? new DiagramView(node, view, getPos) : (undefined as unknown as NodeView)));

const editingKey = new PluginKey<DecorationSet>('inkroveDiagramEditing');

/** The diagram block that holds the caret is marked, which shows its source. */
function editingDecorations(state: EditorState): DecorationSet {
  const { $from } = state.selection;
  for (let depth = $from.depth; depth > 0; depth--) {
    const node = $from.node(depth);
    if (!isDiagram(node)) continue;
    const at = $from.before(depth);
    return DecorationSet.create(state.doc, [Decoration.node(at, at + node.nodeSize, { class: 'diagram-editing' })]);
  }
  return DecorationSet.empty;
}

const diagramEditing = $prose(
  () =>
    new Plugin({
      key: editingKey,
      state: {
        init: (_config, state) => editingDecorations(state),
        apply: (tr, set, _old, state) => (tr.docChanged || tr.selectionSet ? editingDecorations(state) : set),
      },
      props: { decorations: (state) => editingKey.getState(state) },
    }),
);

/** For export: the drawing in place of each diagram's source (drawn now if it was not yet). */
export async function diagramsDrawn(root: HTMLElement): Promise<void> {
  await Promise.all(
    [...root.querySelectorAll<HTMLElement>('.diagram-block')].map(async (block) => {
      const figure = block.querySelector<HTMLElement>('.diagram');
      const source = figure?.dataset.diagram;
      if (!figure || source === undefined) return;
      block.querySelector('pre')?.remove();
      if (!figure.querySelector('svg') && source.trim() !== '') {
        const drawn = await drawing(source);
        if (drawn.svg !== undefined) figure.innerHTML = drawn.svg;
      }
      figure.removeAttribute('data-diagram');
    }),
  );
}

export const diagramPlugins = [diagramView, diagramEditing];
