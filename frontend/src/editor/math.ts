/**
 * TeX formulas in the rich view: `$…$` inline and `$$…$$` displayed (the
 * syntax is in lib/math-syntax.ts), drawn by KaTeX, which is loaded when the
 * first formula is shown. A formula is one node whose value is its source
 * between the delimiters, so it is written back exactly as written.
 *
 * A click on a formula (or Enter on a selected one) opens its source in
 * place: Enter (Ctrl/⌘+Enter for a displayed one) or leaving the field
 * keeps the change, Escape drops it. A formula KaTeX cannot read shows its
 * source and KaTeX's message.
 */
import { remarkStringifyOptionsCtx } from '@milkdown/kit/core';
import type { Ctx } from '@milkdown/kit/ctx';
import { $inputRule, $nodeSchema, $prose, $remark, $view } from '@milkdown/kit/utils';
import { InputRule } from '@milkdown/kit/prose/inputrules';
import { NodeSelection, Plugin, TextSelection } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import type { EditorView, NodeView } from '@milkdown/kit/prose/view';
import { formulaProblem, mathFromMarkdown, mathSource, mathSyntax, mathToMarkdown, type MathNode } from '../lib/math-syntax';
import { inCode } from './constructs';
import './math.css';

type Renderer = typeof import('./math-render');

let renderer: Renderer | null = null;
let loading: Promise<Renderer> | null = null;
/** Views waiting for KaTeX, drawn when it arrives. */
const waiting = new Set<MathView>();

function loadRenderer(): Promise<Renderer> {
  loading ??= import('./math-render').then((loaded) => {
    renderer = loaded;
    for (const view of waiting) view.draw();
    waiting.clear();
    return loaded;
  });
  return loading;
}

/**
 * The writer's text handler leaves text that ends in a space unescaped when it
 * holds no "*", "_" or "\\"; a "$" there could start a formula when read
 * back, so such text is escaped as any other.
 */
export function configureMath(ctx: Ctx): void {
  ctx.update(remarkStringifyOptionsCtx, (options) => {
    const text = options.handlers?.text;
    if (!text) return options;
    const handler: typeof text = (node, parent, state, info) => (node.value.includes('$') ? state.safe(node.value, { ...info, encode: [] }) : text(node, parent, state, info));
    return { ...options, handlers: { ...options.handlers, text: handler } };
  });
}

/** Adds the syntax to the editor's Markdown parser and writer. */
const remarkMath = $remark('inkroveMath', () => function (this: unknown) {
  const data = (this as { data(): Record<string, unknown[] | undefined> }).data();
  (data.micromarkExtensions ??= []).push(mathSyntax);
  (data.fromMarkdownExtensions ??= []).push(mathFromMarkdown);
  (data.toMarkdownExtensions ??= []).push(mathToMarkdown);
});

const mathSchema = $nodeSchema('math', () => ({
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  attrs: { value: { default: '' }, display: { default: false } },
  parseDOM: [
    {
      tag: 'span[data-math]',
      getAttrs: (dom) => ({ value: (dom as HTMLElement).dataset.tex ?? '', display: (dom as HTMLElement).dataset.math === 'display' }),
    },
  ],
  toDOM: (node) => ['span', { 'data-math': node.attrs.display ? 'display' : 'inline', 'data-tex': node.attrs.value }, mathSource(node.attrs.value, node.attrs.display)],
  parseMarkdown: {
    match: (node) => node.type === 'inkroveMath',
    runner: (state, node, type) => {
      const math = node as unknown as MathNode;
      state.addNode(type, { value: math.value, display: math.display });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === 'math',
    // Written as raw text: as text its "$" would be escaped.
    runner: (state, node) => {
      state.addNode('html', undefined, mathSource(node.attrs.value, node.attrs.display));
    },
  },
}));

/** A formula typed: "$x$" or "$$x$$" becomes one when its last "$" is typed. */
const mathRules = [
  $inputRule(
    (ctx) =>
      new InputRule(/(?<![\\$])\$\$([^$]*[^\s$][^$]*)\$\$$/, (state, match, start, end) => {
        if (inCode(state, start) || formulaProblem(match[1], true)) return null;
        return state.tr.replaceWith(start, end, mathSchema.type(ctx).create({ value: match[1], display: true }));
      }),
  ),
  $inputRule(
    (ctx) =>
      new InputRule(/(?<![\\$])\$([^\s$](?:[^$]*[^\s$\\])?)\$$/, (state, match, start, end) => {
        if (inCode(state, start) || formulaProblem(match[1], false)) return null;
        return state.tr.replaceWith(start, end, mathSchema.type(ctx).create({ value: match[1], display: false }));
      }),
  ),
];

const views = new WeakMap<Node, MathView>();

class MathView implements NodeView {
  readonly dom: HTMLElement;
  private field: HTMLInputElement | HTMLTextAreaElement | null = null;
  private preview: HTMLElement | null = null;
  private message: HTMLElement | null = null;

  constructor(
    private node: ProseNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.dom = document.createElement('span');
    this.dom.contentEditable = 'false';
    this.dom.addEventListener('mousedown', (event) => {
      if (this.field || event.button !== 0) return;
      event.preventDefault();
      this.edit();
    });
    views.set(this.dom, this);
    this.draw();
  }

  /** Draws the formula (or its source until KaTeX is there). */
  draw(): void {
    if (this.field) return;
    const { value, display } = this.node.attrs as { value: string; display: boolean };
    this.dom.className = display ? 'math math-display' : 'math math-inline';
    this.dom.dataset.math = display ? 'display' : 'inline';
    this.dom.dataset.tex = value;
    this.dom.title = mathSource(value, display);
    if (!renderer) {
      this.dom.classList.add('math-pending');
      this.dom.textContent = mathSource(value, display);
      waiting.add(this);
      void loadRenderer();
      return;
    }
    fillFormula(this.dom, renderer, value, display);
  }

  /** Opens the source for editing, in place of the formula. */
  edit(): void {
    if (this.field) return;
    const { value, display } = this.node.attrs as { value: string; display: boolean };
    const field = display ? document.createElement('textarea') : document.createElement('input');
    field.className = 'math-field';
    field.value = value;
    field.spellcheck = false;
    field.setAttribute('aria-label', display ? 'Formula (TeX), Ctrl+Enter to finish' : 'Formula (TeX), Enter to finish');
    if (field instanceof HTMLTextAreaElement) field.rows = Math.min(12, Math.max(2, value.split('\n').length));
    else field.size = Math.max(4, value.length + 1);
    this.field = field;
    this.preview = document.createElement('span');
    this.preview.className = 'math-preview';
    this.message = document.createElement('span');
    this.message.className = 'math-problem';
    this.message.setAttribute('role', 'status');
    this.dom.className = `math math-editing ${display ? 'math-display' : 'math-inline'}`;
    this.dom.replaceChildren(field, this.message, this.preview);
    const showPreview = () => {
      if (field instanceof HTMLInputElement) field.size = Math.max(4, field.value.length + 1);
      this.message!.textContent = formulaProblem(field.value, display) ?? '';
      if (renderer && this.preview) fillFormula(this.preview, renderer, field.value, display);
    };
    field.addEventListener('input', showPreview);
    (field as HTMLElement).addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        this.close(null);
      } else if (event.key === 'Enter' && (!display || event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        this.close(field.value);
      }
    });
    field.addEventListener('blur', () => {
      if (this.field === field) this.close(field.value, false);
    });
    showPreview();
    field.focus();
    if (!renderer) void loadRenderer().then(showPreview);
  }

  /**
   * Closes the source: `value` is kept (null drops the change). A value that
   * would not be read as a formula again stays open with its problem shown.
   */
  private close(value: string | null, focusEditor = true): void {
    const { display } = this.node.attrs as { value: string; display: boolean };
    if (value !== null && value !== this.node.attrs.value && value.trim() !== '' && formulaProblem(value, display)) {
      if (focusEditor) return;
      value = null;
    }
    this.field = null;
    this.preview = null;
    this.message = null;
    const pos = this.getPos();
    this.draw();
    if (pos === undefined || this.view.isDestroyed) return;
    let tr = this.view.state.tr;
    if (value !== null && value.trim() === '') tr = tr.delete(pos, pos + this.node.nodeSize);
    else if (value !== null && value !== this.node.attrs.value) tr = tr.setNodeMarkup(pos, undefined, { value, display });
    if (focusEditor) {
      const after = tr.mapping.map(pos + (tr.docChanged && value?.trim() === '' ? 0 : this.node.nodeSize));
      tr = tr.setSelection(TextSelection.near(tr.doc.resolve(after)));
    }
    if (tr.docChanged || focusEditor) this.view.dispatch(tr);
    if (focusEditor) this.view.focus();
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    const changed = node.attrs.value !== this.node.attrs.value || node.attrs.display !== this.node.attrs.display;
    this.node = node;
    if (changed && !this.field) this.draw();
    return true;
  }

  selectNode(): void {
    this.dom.classList.add('ProseMirror-selectednode');
  }

  deselectNode(): void {
    this.dom.classList.remove('ProseMirror-selectednode');
  }

  // Keys and clicks in the source field are the field's own.
  stopEvent(event: Event): boolean {
    return this.field !== null && this.dom.contains(event.target as Node);
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    waiting.delete(this);
    views.delete(this.dom);
  }
}

/** Fills `into` with the drawn formula (in a shadow tree, see formulaSheets), or with its source and KaTeX's message. */
function fillFormula(into: HTMLElement, renderer: Renderer, value: string, display: boolean): void {
  into.classList.remove('math-pending');
  const drawn = renderer.drawFormula(value, display);
  if (drawn.html !== undefined) {
    into.classList.remove('math-error');
    const host = document.createElement('span');
    host.className = 'math-drawn';
    const shadow = host.attachShadow({ mode: 'open' });
    if (typeof CSSStyleSheet !== 'undefined' && typeof CSSStyleSheet.prototype.replaceSync === 'function' && 'adoptedStyleSheets' in shadow) shadow.adoptedStyleSheets = renderer.formulaSheets();
    shadow.innerHTML = drawn.html;
    into.replaceChildren(host);
    return;
  }
  renderer.fillMathError(into, value, display, drawn.error);
}

const mathView = $view(mathSchema.node, () => (node, view, getPos) => new MathView(node, view, getPos));

/** Enter on a selected formula opens its source. */
const mathKeys = $prose(
  () =>
    new Plugin({
      props: {
        handleKeyDown: (view, event) => {
          const { selection } = view.state;
          if (event.key !== 'Enter' || !(selection instanceof NodeSelection) || selection.node.type.name !== 'math') return false;
          const math = views.get(view.nodeDOM(selection.from) as Node);
          if (!math) return false;
          event.preventDefault();
          math.edit();
          return true;
        },
      },
    }),
);

/** Everything formulas need in the editor. */
export const mathPlugins = [remarkMath, mathSchema, mathView, mathKeys, mathRules].flat();
