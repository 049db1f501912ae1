// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import type { MarkdownEditor } from '../src/editor/markdown-editor';
import { load, typeAfter } from './editor-harness';
import { spliceEdits } from '../src/lib/splice';

// A note as people write it: every construct here must survive an edit elsewhere byte for byte.
const note = `---
title: Groceries
---

Shopping list
=============

| Item         |   Qty |
|--------------|------:|
| pears        |     2 |

+ about ~50 grams
+ see [the guide][gr]

12. twelve
11. eleven

~~~sh
make all
~~~

    indented code

Text with a footnote[^1] and [edit from A] and a_b_c.

[gr]: https://example.com/guide "Guide"

[^1]: First note.
[^2]: Second note.

Last paragraph.
`;

describe('an edit rewrites only the edited block', () => {
  // Each row types `typed` after `after`; the expected text is the note with
  // exactly those bytes added (unless `expected` says otherwise).
  const rows: Array<{ what: string; after: string; typed: string; expected?: string }> = [
    { what: 'typing words and spaces at the end of the last paragraph', after: 'Last paragraph.', typed: ' Also ' },
    { what: 'typing in the paragraph before a reference definition', after: 'Text with', typed: ' more' },
    { what: 'typing in the setext heading', after: 'Shopping', typed: ' and cooking' },
    { what: 'typing in a table cell', after: 'pears', typed: 's' },
    { what: 'typing in a "+" list item', after: 'grams', typed: ' each' },
    { what: 'typing in a list numbered downwards', after: 'eleven', typed: '!' },
    { what: 'typing in a "~~~" fence', after: 'make all', typed: ' -j8' },
    { what: 'typing in indented code', after: 'indented code', typed: ' here' },
    { what: 'typing in a footnote definition', after: 'First note', typed: 's' },
    { what: 'typing text that looks like Markdown', after: 'Last', typed: ' [x] #tag ~50 a_b [^2 <3' },
    // As text (not typed through the input rules that make them a link or emphasis): one escape each keeps them text.
    { what: 'typing text that would become emphasis', after: 'Last', typed: ' *a*', expected: note.replace('Last', 'Last *a\\*') },
    { what: 'typing text that would become a wiki link', after: 'Last', typed: ' [[a]]', expected: note.replace('Last', 'Last [[a]\\]') },
  ];
  test.each(rows)('$what', async ({ after, typed, expected }) => {
    const body = note.slice(note.indexOf('\n\n') + 1);
    const editor = await load(body);
    typeAfter(editor, after, typed);
    expect('---\ntitle: Groceries\n---\n' + editor.getBody()).toBe(expected ?? note.replace(after, after + typed));
  });

  test('an edit typed and deleted again gives back the original', async () => {
    const editor = await load(note);
    typeAfter(editor, 'Last', 'XYZ');
    const { view } = editor;
    let at = -1;
    view.state.doc.descendants((node, pos) => (at < 0 && node.isText && node.text!.startsWith('LastXYZ') ? ((at = pos + 4), false) : at < 0));
    view.dispatch(view.state.tr.delete(at, at + 3));
    expect(editor.getBody()).toBe(note);
  });
});

describe('splicing edits into the source', () => {
  // Blocks of "a\n\nb\n\n[d]: /u\n\nc\n": the definition lies in the gap between b and c.
  const text = 'a\n\nb\n\n[d]: /u\n\nc\n';
  const blocks = [
    { start: 0, end: 1 },
    { start: 3, end: 4 },
    { start: 15, end: 16 },
  ];
  test.each([
    { what: 'a block replaced', edits: [{ from: 1, to: 2, text: 'B' }], expected: 'a\n\nB\n\n[d]: /u\n\nc\n' },
    { what: 'a block inserted before the first', edits: [{ from: 0, to: 0, text: 'new' }], expected: 'new\n\na\n\nb\n\n[d]: /u\n\nc\n' },
    { what: 'a block appended', edits: [{ from: 3, to: 3, text: 'new' }], expected: 'a\n\nb\n\n[d]: /u\n\nc\n\nnew\n' },
    { what: 'the block before a definition removed', edits: [{ from: 1, to: 2, text: '' }], expected: 'a\n\n[d]: /u\n\nc\n' },
    { what: 'the last block removed', edits: [{ from: 2, to: 3, text: '' }], expected: 'a\n\nb\n\n[d]: /u\n' },
    { what: 'two blocks around a definition replaced by one', edits: [{ from: 1, to: 3, text: 'bc' }], expected: 'a\n\nbc\n\n[d]: /u\n' },
    { what: 'everything removed', edits: [{ from: 0, to: 3, text: '' }], expected: '[d]: /u\n' },
  ])('$what', ({ edits, expected }) => {
    expect(spliceEdits(text, blocks, edits)).toBe(expected);
  });

  test('new text follows CRLF line ends', () => {
    expect(spliceEdits('a\r\n\r\nb\r\n', [{ start: 0, end: 1 }, { start: 5, end: 6 }], [{ from: 1, to: 2, text: 'x\ny' }])).toBe('a\r\n\r\nx\r\ny\r\n');
  });
});

describe('a block written anew keeps its style', () => {
  const find = (editor: MarkdownEditor, text: string): number => {
    let at = -1;
    editor.view.state.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text);
      return at < 0;
    });
    if (at < 0) throw new Error(`"${text}" is not in the document`);
    return at;
  };
  const rows: Array<{ what: string; md: string; edit: (e: MarkdownEditor) => void; expected: string }> = [
    {
      what: 'a new item in a "+" list',
      md: 'Intro\n\n+ one ~50\n+ two\n\nEnd\n',
      edit: (e) => {
        const { view } = e;
        const at = find(e, 'one ~50') + 7;
        view.dispatch(view.state.tr.split(at, 2).insertText('new', at + 4));
      },
      expected: 'Intro\n\n+ one ~50\n+ new\n+ two\n\nEnd\n',
    },
    {
      what: 'an item removed from a list numbered downwards',
      md: '12. twelve\n11. eleven\n10. ten\n',
      edit: ({ view }) => {
        const list = view.state.doc.child(0);
        const from = 1 + list.child(0).nodeSize;
        view.dispatch(view.state.tr.delete(from, from + list.child(1).nodeSize));
      },
      expected: '12. twelve\n10. ten\n',
    },
    {
      what: 'a new item at the end of a list numbered downwards, with ")"',
      md: '12) twelve\n11) eleven\n\nEnd\n',
      edit: (e) => {
        const at = find(e, 'eleven') + 6;
        e.view.dispatch(e.view.state.tr.split(at, 2).insertText('ten', at + 4));
      },
      expected: '12) twelve\n11) eleven\n10) ten\n\nEnd\n',
    },
    {
      what: 'a task ticked in a "*" list',
      md: '* [ ] a [x]\n* [x] b\n',
      edit: ({ view }) => view.dispatch(view.state.tr.setNodeMarkup(1, undefined, { ...view.state.doc.child(0).child(0).attrs, checked: true })),
      expected: '* [x] a [x]\n* [x] b\n',
    },
    {
      what: 'a word made strong in a setext heading',
      md: 'Shopping list\n=============\n',
      edit: (e) => {
        const at = find(e, 'list');
        e.view.dispatch(e.view.state.tr.addMark(at, at + 4, e.view.state.schema.marks.strong.create()));
      },
      expected: 'Shopping **list**\n=============\n',
    },
    {
      what: 'the language of a "~~~~" fence changed',
      md: '~~~~sh\nmake ```\n~~~~\n',
      edit: ({ view }) => view.dispatch(view.state.tr.setNodeMarkup(0, undefined, { language: 'bash' })),
      expected: '~~~~bash\nmake ```\n~~~~\n',
    },
    {
      what: 'two paragraphs joined keep their two-space hard breaks and "*" emphasis',
      md: 'Intro\n\none  \ntwo *em*\n\nthree [x]\n\nEnd\n',
      edit: ({ view }) => {
        const end = view.state.doc.child(0).nodeSize + view.state.doc.child(1).nodeSize;
        view.dispatch(view.state.tr.join(end));
      },
      expected: 'Intro\n\none  \ntwo *em*three [x]\n\nEnd\n',
    },
    {
      what: 'two paragraphs joined keep their reference links',
      md: 'A [full][ref] and [short] link\n\nnext [Ref][] x\n\n[ref]: /u "T"\n[short]: </s>\n',
      edit: ({ view }) => view.dispatch(view.state.tr.join(view.state.doc.child(0).nodeSize)),
      expected: 'A [full][ref] and [short] linknext [Ref][] x\n\n[ref]: /u "T"\n[short]: </s>\n',
    },
    {
      what: 'a paragraph with a reference link split in two keeps it',
      md: 'Intro\n\nA [full][ref] link and more\n\n[ref]: /u\n',
      edit: (e) => {
        const at = find(e, ' and more');
        e.view.dispatch(e.view.state.tr.delete(at, at + 1).split(at));
      },
      expected: 'Intro\n\nA [full][ref] link\n\nand more\n\n[ref]: /u\n',
    },
    {
      what: 'two paragraphs joined keep their bare addresses',
      md: 'See https://example.com/a and www.example.org now.\n\nOr mail me@example.com now\n',
      edit: ({ view }) => view.dispatch(view.state.tr.join(view.state.doc.child(0).nodeSize)),
      expected: 'See https://example.com/a and www.example.org now.Or mail me@example.com now\n',
    },
    {
      what: 'two paragraphs joined keep their emphasis characters',
      md: 'Some __strong__ and _em_ text.\n\nMore *em* and **strong**.\n',
      edit: ({ view }) => view.dispatch(view.state.tr.join(view.state.doc.child(0).nodeSize)),
      expected: 'Some __strong__ and _em_ text.More *em* and **strong**.\n',
    },
    {
      what: 'a row added to a table',
      md: '| Item   |   Qty |\n|--------|------:|\n| pears  |     2 |\n',
      edit: ({ view }) => {
        const table = view.state.doc.child(0);
        const row = table.child(1);
        const cell = (text: string, i: number) => row.child(i).type.create(row.child(i).attrs, view.state.schema.nodes.paragraph.create(null, view.state.schema.text(text)));
        view.dispatch(view.state.tr.insert(1 + table.content.size, row.type.create(null, [cell('figs', 0), cell('10', 1)])));
      },
      expected: '| Item   |   Qty |\n|--------|------:|\n| pears  |     2 |\n| figs   |    10 |\n',
    },
  ];
  test.each(rows)('$what', async ({ md, edit, expected }) => {
    const editor = await load(md);
    edit(editor);
    expect(editor.getBody()).toBe(expected);
  });
});

describe('constructs keep their source when text is typed before, inside and after them', () => {
  const rows: Array<{ what: string; md: string; after: string[] }> = [
    { what: 'wiki links', md: 'See [[notes]] and [[road map|the plan]] here.\n', after: ['See', 'and', 'here'] },
    { what: 'a footnote reference and its definition', md: 'Text[^1] more.\n\n[^1]: The note.\n[^2]: Another.\n', after: ['Text', 'more', 'The note'] },
    { what: 'an image with a title', md: 'An ![logo *x*](l.png "T") here.\n', after: ['An', 'here'] },
    { what: 'inline HTML', md: 'A <b>bold</b> <span class="x">word</span>.\n', after: ['A', 'bold', 'word'] },
    { what: 'an HTML block', md: '<div class="note">\n  <b>careful</b>\n</div>\n\nPara.\n', after: ['Para'] },
    { what: 'a tag at the start of a line', md: '#tag first\nsecond #other\n', after: ['first', 'second'] },
    { what: 'autolinks and bare addresses', md: 'Go to <https://x.example> or www.example.com now.\n', after: ['Go', 'or', 'now'] },
    { what: 'a reference link', md: 'A [full][ref] link.\n\n[ref]: /u "T"\n', after: ['A', 'full', 'link'] },
    { what: 'character references and escapes', md: 'Tom &amp; Jerry &copy; 1\\. \\*not em\\* end\n', after: ['Tom', 'Jerry', 'not', 'end'] },
  ];
  for (const { what, md, after } of rows) {
    test.each(after)(`${what}: typing after "%s"`, async (word) => {
      const editor = await load(md);
      typeAfter(editor, word, 'Q');
      expect(editor.getBody()).toBe(md.replace(word, word + 'Q'));
    });
  }
  test('a wiki link is shown as a link to its document', async () => {
    const editor = await load('See [[road map|the plan]].\n');
    const link = editor.view.dom.querySelector('a.wiki-link')!;
    expect(link.textContent).toBe('the plan');
    expect(link.getAttribute('href')).toBe('#/road%20map.md');
  });
  test('HTML is shown rendered after sanitising', async () => {
    const editor = await load('<div class="note"><b>careful</b><img src="x" onerror="alert(1)"></div>\n');
    const html = editor.view.dom.querySelector('.html-rendered')!;
    expect(html.querySelector('b')?.textContent).toBe('careful');
    expect(html.querySelector('img')?.getAttribute('onerror')).toBeNull();
  });
});
