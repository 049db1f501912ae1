// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import type { MarkdownEditor } from '../src/editor/markdown-editor';
import { load, typeAfter } from './editor-harness';

const mermaid = '```mermaid\ngraph TD\n  A-->B\n```\n';

// Documents with formulas and diagrams, each written as people write them.
const documents: Array<{ what: string; md: string }> = [
  { what: 'inline formulas among Markdown', md: 'Let $a*b*c_1$ and $\\alpha\\,\\beta$ be *given*.\n' },
  { what: 'a displayed formula over lines', md: '$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n' },
  { what: 'a displayed formula with CRLF line ends', md: 'Text\r\n\r\n$$\r\n\\sum_i i\r\n$$\r\n' },
  { what: 'currency and escaped dollars stay text', md: 'It costs $5 and $6, or \\$7.\n' },
  { what: 'a formula in a list and a quote', md: '- item $x^2$\n- other\n\n> quoted $\\sqrt{2}$\n' },
  { what: 'a mermaid fence', md: mermaid },
  { what: 'a mermaid fence with tildes and a long fence', md: '~~~~ mermaid\nsequenceDiagram\n  A->>B: hi\n~~~~\n' },
];

/** The positions of the formulas, in order. */
function formulas(editor: MarkdownEditor): Array<{ pos: number; node: ProseNode }> {
  const found: Array<{ pos: number; node: ProseNode }> = [];
  editor.view.state.doc.descendants((node, pos) => {
    if (node.type.name === 'math') found.push({ pos, node });
  });
  return found;
}

describe('documents with math and diagrams', () => {
  test.each(documents)('$what: loading and saving changes nothing', async ({ md }) => {
    const editor = await load(md);
    expect(editor.getBody()).toBe(md);
  });

  test.each(documents)('$what: an edit elsewhere keeps it byte for byte', async ({ md }) => {
    const doc = `Intro.\n\n${md}\nOutro.\n`;
    const editor = await load(doc);
    typeAfter(editor, 'Intro', 'X');
    typeAfter(editor, 'Outro', 'Y');
    expect(editor.getBody()).toBe(`IntroX.\n\n${md}\nOutroY.\n`);
  });

  test('formulas are read as formulas, with their source as their value', async () => {
    const editor = await load('Let $a*b*c_1$ and $$ x $$ but $5 and $6.\n');
    expect(formulas(editor).map(({ node }) => [node.attrs.value, node.attrs.display])).toEqual([
      ['a*b*c_1', false],
      [' x ', true],
    ]);
  });

  // A formula's source edited: only its bytes change, in every kind of place.
  const edits: Array<{ what: string; md: string; index: number; value: string; expected: string }> = [
    { what: 'inline, beside text', md: 'Let $a*b$ be *given* and $c$.\n', index: 0, value: 'a^2', expected: 'Let $a^2$ be *given* and $c$.\n' },
    { what: 'the second of a line', md: 'Let $a*b$ be *given* and $c$.\n', index: 1, value: '\\,c', expected: 'Let $a*b$ be *given* and $\\,c$.\n' },
    { what: 'displayed over lines', md: 'Before.\n\n$$\nx\n$$\n\nAfter.\n', index: 0, value: '\ny_1\n', expected: 'Before.\n\n$$\ny_1\n$$\n\nAfter.\n' },
    { what: 'in a list item', md: '* one $x$\n* two\n', index: 0, value: 'x+1', expected: '* one $x+1$\n* two\n' },
    { what: 'alone in a table cell', md: '| a | b |\n|---|:-:|\n| $x$ | 2 |\n', index: 0, value: 'y', expected: '| a | b |\n|---|:-:|\n| $y$ | 2 |\n' },
    { what: 'first in a list item and in a heading', md: '# $h$ title\n\n1) $x$ one\n', index: 1, value: 'x_2', expected: '# $h$ title\n\n1) $x_2$ one\n' },
    { what: 'in a table cell', md: '| a | b |\n|---|:-:|\n| $x$ m | 2 |\n', index: 0, value: 'y', expected: '| a | b |\n|---|:-:|\n| $y$ m | 2 |\n' },
  ];
  test.each(edits)('an edited formula, $what', async ({ md, index, value, expected }) => {
    const editor = await load(md);
    const { pos, node } = formulas(editor)[index];
    editor.view.dispatch(editor.view.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, value }));
    expect(editor.getBody()).toBe(expected);
  });

  test('text typed beside a formula, and a dollar typed as text', async () => {
    const editor = await load('Area $\\pi r^2$ here.\n');
    typeAfter(editor, 'here', ' for $5');
    expect(editor.getBody()).toBe('Area $\\pi r^2$ here for $5.\n');
    typeAfter(editor, 'Area', ' $x$');
    // Text that would read as a formula is written with an escape; it reads back as the same text.
    const body = editor.getBody();
    expect(body).toMatch(/^Area (\\\$x\$|\$x\\\$|\\\$x\\\$) \$\\pi r\^2\$ here for \$5\.\n$/);
    const again = await load(body);
    expect(again.view.state.doc.toJSON()).toEqual(editor.view.state.doc.toJSON());
  });

  test('a diagram edited: only its source lines change', async () => {
    const editor = await load(`# Flow\n\n${mermaid}\nEnd.\n`);
    typeAfter(editor, 'A-->B', '\n  B-->C');
    expect(editor.getBody()).toBe('# Flow\n\n```mermaid\ngraph TD\n  A-->B\n  B-->C\n```\n\nEnd.\n');
  });
});
