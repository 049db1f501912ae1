// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import type { MarkdownEditor } from '../src/editor/markdown-editor';
import { load, typeAfter } from './editor-harness';
import { joinFrontMatter, splitFrontMatter } from '../src/lib/frontmatter';

// Constructs of GitHub-flavoured Markdown, each written the way people write
// it (not the way the serialiser would).
const constructs: Array<{ what: string; md: string; word: string; edited: string }> = [
  { what: 'GFM table with alignment', md: '| Name | Qty |\n|------|:---:|\n| pear |  2  |\n', word: 'pear', edited: '| Name | Qty |\n|------|:---:|\n| pearX |  2  |\n' },
  { what: 'task list', md: '* [ ] buy milk\n* [x] call Bob\n', word: 'milk', edited: '* [ ] buy milkX\n* [x] call Bob\n' },
  { what: 'fenced code with language', md: '```ts\nconst a: number = 1;\n```\n', word: 'const', edited: '```ts\nconstX a: number = 1;\n```\n' },
  { what: 'nested lists', md: '* one\n    * two\n        * three\n* four\n', word: 'three', edited: '* one\n    * two\n        * threeX\n* four\n' },
  { what: 'ordered list with nesting', md: '1) first\n2) second\n   - inner\n', word: 'second', edited: '1) first\n2) secondX\n   - inner\n' },
  { what: 'hard breaks (two spaces and backslash)', md: 'line one  \nline two\\\nline three\n', word: 'three', edited: 'line one  \nline two\\\nline threeX\n' },
  { what: 'HTML block', md: '<div class="note">\n  <b>careful</b>\n</div>\n', word: '', edited: '<div class="note">\n  <b>careful</b>\n</div>\n' },
  { what: 'thematic break written with stars', md: '***\n', word: '', edited: '---\n' },
  { what: 'setext heading', md: 'Title\n=====\n', word: 'Title', edited: 'TitleX\n=====\n' },
  { what: 'emphasis styles', md: 'Some __strong__ and *em* and _em_ text.\n', word: 'Some', edited: 'SomeX __strong__ and *em* and _em_ text.\n' },
  { what: 'reference link', md: 'See [the site][s].\n\n[s]: https://example.com\n', word: 'See', edited: 'SeeX [the site][s].\n\n[s]: https://example.com\n' },
  { what: 'blockquote', md: '> quoted\n> text\n', word: 'quoted', edited: '> quotedX\n> text\n' },
];

describe('markdown round trip', () => {
  test.each(constructs)('$what: loading and saving without an edit changes nothing', async ({ md }) => {
    const doc = `Intro.\n\n${md}\nOutro.\n`;
    const editor = await load(doc);
    expect(editor.getBody()).toBe(doc);
    expect(editor.isChanged()).toBe(false);
  });

  test.each(constructs)('$what: an edit elsewhere keeps it byte for byte', async ({ md }) => {
    const doc = `Intro.\n\n${md}\nOutro.\n`;
    const editor = await load(doc);
    typeAfter(editor, 'Intro', 'X');
    typeAfter(editor, 'Outro', 'Y');
    expect(editor.getBody()).toBe(`IntroX.\n\n${md}\nOutroY.\n`);
  });

  // Typing inside a construct changes only the typed bytes.
  test.each(constructs.filter((c) => c.word !== ''))('$what: an edit inside it', async ({ md, word, edited }) => {
    const editor = await load(md);
    typeAfter(editor, word, 'X');
    expect(editor.getBody()).toBe(edited);
  });

  test('undoing an edit by hand gives back the original text', async () => {
    const doc = '* a\n* b\n\nText  \nmore\n';
    const editor = await load(doc);
    const at = typeAfter(editor, 'Text', 'Z');
    expect(editor.isChanged()).toBe(true);
    const { view } = editor;
    view.dispatch(view.state.tr.delete(at, at + 1));
    expect(editor.getBody()).toBe(doc);
  });

  test('a new paragraph at the end keeps everything before it', async () => {
    const doc = '* a\n* b\n\n***\n';
    const editor = await load(doc);
    const { view } = editor;
    const schema = view.state.schema;
    view.dispatch(view.state.tr.insert(view.state.doc.content.size, schema.nodes.paragraph.create(null, schema.text('new'))));
    expect(editor.getBody()).toBe('* a\n* b\n\n***\n\nnew\n');
  });

  // Whole blocks added or removed: the blocks around them keep their source.
  const blockEdits: Array<{ what: string; doc: string; edit: (e: MarkdownEditor) => void; expected: string }> = [
    {
      what: 'a middle block deleted',
      doc: 'a  \nb\n\n* list\n\n***\n',
      edit: ({ view }) => {
        const start = view.state.doc.child(0).nodeSize;
        view.dispatch(view.state.tr.delete(start, start + view.state.doc.child(1).nodeSize));
      },
      expected: 'a  \nb\n\n***\n',
    },
    {
      what: 'the last block deleted',
      doc: '* a\n* b\n\nlast\n',
      edit: ({ view }) => view.dispatch(view.state.tr.delete(view.state.doc.child(0).nodeSize, view.state.doc.content.size)),
      expected: '* a\n* b\n',
    },
    {
      what: 'a paragraph put before everything',
      doc: '* a\n* b\n',
      edit: ({ view }) => view.dispatch(view.state.tr.insert(0, view.state.schema.nodes.paragraph.create(null, view.state.schema.text('new')))),
      expected: 'new\n\n* a\n* b\n',
    },
    {
      what: 'a paragraph split in two between kept blocks',
      doc: '* a\n\none two\n\n***\n',
      edit: ({ view }) => {
        // Replace the space after "one" with a paragraph break.
        const at = view.state.doc.child(0).nodeSize + 4;
        view.dispatch(view.state.tr.delete(at, at + 1).split(at));
      },
      expected: '* a\n\none\n\ntwo\n\n***\n',
    },
  ];
  test.each([
    { what: 'a CRLF document', doc: '# A\r\n\r\npara one\r\n\r\n- x\r\n- y\r\n', expected: '# A\r\n\r\npara oneZ\r\n\r\n- x\r\n- y\r\n' },
    { what: 'a CRLF document edited in its last block', doc: 'first\r\n\r\n* one\r\n', expected: 'first\r\n\r\n* oneZ\r\n' },
    { what: 'a document with mixed line ends', doc: 'a\r\n\r\npara one\n\nb\n', expected: 'a\r\n\r\npara oneZ\n\nb\n' },
  ])('an edit in $what keeps its line ends', async ({ doc, expected }) => {
    const editor = await load(doc);
    typeAfter(editor, doc.includes('para one') ? 'para one' : 'one', 'Z');
    expect(editor.getBody()).toBe(expected);
  });

  test.each(blockEdits)('$what', async ({ doc, edit, expected }) => {
    const editor = await load(doc);
    edit(editor);
    expect(editor.getBody()).toBe(expected);
  });

  test('new rules and bullets are written as "---" and "-"', async () => {
    const editor = await load('Text.\n');
    const { view } = editor;
    const { nodes } = view.state.schema;
    const item = (text: string) => nodes.list_item.create(null, nodes.paragraph.create(null, view.state.schema.text(text)));
    const end = view.state.doc.content.size;
    view.dispatch(view.state.tr.insert(end, [nodes.hr.create(), nodes.bullet_list.create(null, [item('one'), item('two')])]));
    expect(editor.getBody()).toBe('Text.\n\n---\n\n- one\n- two\n');
  });

  test('front matter is kept out of the editor and put back unchanged', async () => {
    const text = '---\ntitle: "Plan"\ntags: [a, b]\n---\n* item\n';
    const { frontMatter, body } = splitFrontMatter(text);
    const editor = await load(body);
    expect(joinFrontMatter({ frontMatter, body: editor.getBody() })).toBe(text);
    typeAfter(editor, 'item', 's');
    expect(joinFrontMatter({ frontMatter, body: editor.getBody() })).toBe('---\ntitle: "Plan"\ntags: [a, b]\n---\n* items\n');
  });

  // Typed one key at a time, as the browser hands text to the editor, so that input rules run.
  test.each([
    { what: 'a Markdown link', typed: 'see [the site](https://example.com) now', expected: 'Text.\n\nsee [the site](https://example.com) now\n' },
    { what: 'a bare address', typed: 'visit https://example.com/a_b, today', expected: 'Text.\n\nvisit <https://example.com/a_b>, today\n' },
    { what: 'an image', typed: 'an ![alt](pic.png) here', expected: 'Text.\n\nan ![alt](pic.png) here\n' },
    { what: 'wiki links', typed: 'see [[notes]] and [[road map|the plan]] ok', expected: 'Text.\n\nsee [[notes]] and [[road map|the plan]] ok\n' },
    { what: 'a footnote reference and a tag', typed: 'a note[^1] #tag', expected: 'Text.\n\na note[^1] #tag\n' },
    { what: 'an image with a title', typed: 'an ![a b](p.png "T") x', expected: 'Text.\n\nan ![a b](p.png "T") x\n' },
    { what: 'an address in inline code', typed: '`https://example.com/x` ok', expected: 'Text.\n\n`https://example.com/x` ok\n' },
  ])('typing $what', async ({ typed, expected }) => {
    const editor = await load('Text.\n');
    const { view } = editor;
    const { nodes } = view.state.schema;
    const end = view.state.doc.content.size;
    view.dispatch(view.state.tr.insert(end, nodes.paragraph.create()));
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end + 1)));
    for (const key of typed) {
      const { from, to } = view.state.selection;
      const insert = () => view.state.tr.insertText(key, from, to);
      if (!view.someProp('handleTextInput', (f) => f(view, from, to, key, insert))) view.dispatch(insert());
    }
    expect(editor.getBody()).toBe(expected);
  });

  test('Ctrl+Enter ticks and unticks the task at the cursor and rewrites only its list', async () => {
    const editor = await load('Intro  \ntext\n\n* [ ] buy milk\n* [x] call Bob\n');
    const { view } = editor;
    const press = () => view.someProp('handleKeyDown', (f) => f(view, new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true })));
    let at = -1;
    view.state.doc.descendants((node, pos) => (at < 0 && node.isText && node.text === 'buy milk' ? ((at = pos + 2), false) : at < 0));
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at)));
    expect(press()).toBe(true);
    expect(editor.getBody()).toBe('Intro  \ntext\n\n* [x] buy milk\n* [x] call Bob\n');
    press();
    expect(editor.getBody()).toBe('Intro  \ntext\n\n* [ ] buy milk\n* [x] call Bob\n');
  });

  test('taking another version counts as loaded, not as an edit', async () => {
    const editor = await load('old\n');
    editor.load('* theirs\n');
    expect(editor.isChanged()).toBe(false);
    expect(editor.getBody()).toBe('* theirs\n');
  });
});
