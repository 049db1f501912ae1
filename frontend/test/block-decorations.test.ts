// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { EditorState, type Transaction } from '@milkdown/kit/prose/state';
import type { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { changedBlocks } from '../src/editor/block-decorations';
import { load } from './editor-harness';

const doc = [
  'Intro with #first and #second tags.',
  '- [ ] a task #todo',
  '- [x] a done task',
  'A picture ![the logo](logo.png) here.',
  '```js\nconst tag = "#not-a-tag";\n```',
  'Middle paragraph.',
  'Closing with #last.',
].join('\n\n');

/** Where a text occurs in the document, as a position just after it. */
function after(state: EditorState, text: string): number {
  let at = -1;
  state.doc.descendants((node, pos) => {
    if (at >= 0 || !node.isText) return at < 0;
    const i = node.text!.indexOf(text);
    if (i >= 0) at = pos + i + text.length;
    return false;
  });
  if (at < 0) throw new Error(`"${text}" is not in the document`);
  return at;
}

/** The top-level block holding a text: its start and end. */
function blockOf(state: EditorState, text: string): { from: number; to: number } {
  const $pos = state.doc.resolve(after(state, text));
  return { from: $pos.before(1), to: $pos.after(1) };
}

const edits: Array<{ what: string; edit: (state: EditorState) => Transaction }> = [
  { what: 'typing inside a tag', edit: (s) => s.tr.insertText('x', after(s, '#fir')) },
  { what: 'typing a new tag', edit: (s) => s.tr.insertText(' #fresh', after(s, 'Middle')) },
  { what: 'breaking a tag with a space', edit: (s) => s.tr.insertText(' ', after(s, '#la')) },
  { what: 'deleting a block', edit: (s) => s.tr.delete(blockOf(s, 'Middle').from, blockOf(s, 'Middle').to) },
  { what: 'splitting a paragraph', edit: (s) => s.tr.split(after(s, 'Intro with')) },
  { what: 'joining two paragraphs', edit: (s) => s.tr.delete(after(s, 'paragraph.'), after(s, 'Closing') - 'Closing'.length) },
  { what: 'ticking a task', edit: (s) => s.tr.setNodeMarkup(s.doc.resolve(after(s, 'a task')).before(2), undefined, { ...s.doc.resolve(after(s, 'a task')).node(2).attrs, checked: true }) },
  {
    what: "changing an image's alt text",
    edit: (s) => {
      let at = -1;
      s.doc.descendants((node, pos) => {
        if (node.type.name === 'image') at = pos;
      });
      return s.tr.setNodeMarkup(at, undefined, { ...s.doc.nodeAt(at)!.attrs, alt: 'the new logo' });
    },
  },
  { what: 'typing at the very start', edit: (s) => s.tr.insertText('#start ', 1) },
  { what: 'typing at the very end', edit: (s) => s.tr.insertText(' #end', s.doc.content.size - 1) },
  { what: 'replacing everything', edit: (s) => s.tr.replaceWith(0, s.doc.content.size, s.schema.nodes.paragraph.create(null, s.schema.text('only #one'))) },
];

/** What each plugin's decorations say, in a form two sets can be compared by. */
function described(state: EditorState): string[][] {
  return state.plugins
    .map((plugin) => plugin.props.decorations?.call(plugin, state) as DecorationSet | null | undefined)
    .filter((set): set is DecorationSet => !!set && 'find' in set)
    .map((set) =>
      set
        .find()
        .map((d: Decoration) => `${d.from}-${d.to} ${JSON.stringify((d as unknown as { type: { attrs?: unknown } }).type.attrs ?? null)} ${String(d.spec.key ?? '')}`)
        .sort(),
    );
}

describe('decorations kept through edits', () => {
  test.each(edits)('$what: the same as decorating the new document from scratch', async ({ edit }) => {
    const editor = await load(doc);
    const state = editor.view.state;
    const next = state.apply(edit(state));
    const fresh = EditorState.create({ doc: next.doc, plugins: next.plugins });
    expect(described(next)).toEqual(described(fresh));
    // The edit's decorations really are there (tags, task boxes, the image's tooltip).
    expect(described(next).flat().length).toBeGreaterThan(0);
  });
});

describe('changedBlocks', () => {
  const paragraphs = (state: EditorState, ...texts: string[]): ProseNode =>
    state.schema.nodes.doc.create(
      null,
      texts.map((t) => state.schema.nodes.paragraph.create(null, t ? state.schema.text(t) : null)),
    );

  test.each([
    { what: 'no change', before: ['a', 'b'], after: ['a', 'b'], blocks: null },
    { what: 'a change in the middle block', before: ['a', 'b', 'c'], after: ['a', 'bx', 'c'], blocks: [1, 1] },
    { what: 'a block removed', before: ['a', 'b', 'c'], after: ['a', 'c'], blocks: [0, 1] },
    { what: 'a block added at the end', before: ['a'], after: ['a', 'b'], blocks: [0, 1] },
    { what: 'a change in the first block', before: ['a', 'b'], after: ['xa', 'b'], blocks: [0, 0] },
    { what: 'repeated blocks, one of them removed', before: ['a', 'a', 'a'], after: ['a', 'a'], blocks: [1, 1] },
  ])('$what', async ({ before, after: next, blocks }) => {
    const { state } = (await load('x')).view;
    const a = paragraphs(state, ...before);
    const b = paragraphs(state, ...next);
    const found = changedBlocks(a, b);
    if (!blocks) return expect(found).toBeNull();
    // The run covers the changed blocks of the new document, whole.
    const starts: number[] = [];
    b.forEach((_n, offset) => starts.push(offset));
    const ends = starts.map((s, i) => s + b.child(i).nodeSize);
    expect(found).not.toBeNull();
    expect(starts).toContain(found!.from);
    expect(ends).toContain(found!.to);
    expect(found!.index).toBe(starts.indexOf(found!.from));
    expect(found!.from).toBeLessThanOrEqual(starts[blocks[0]]);
    expect(found!.to).toBeGreaterThanOrEqual(ends[Math.min(blocks[1], ends.length - 1)]);
  });
});
