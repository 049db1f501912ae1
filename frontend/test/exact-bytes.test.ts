// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import { splitBlock } from '@milkdown/kit/prose/commands';
import { undo } from '@milkdown/kit/prose/history';
import * as prosemirrorView from '@milkdown/kit/prose/view';
import type { EditorView } from '@milkdown/kit/prose/view';
import { Slice } from '@milkdown/kit/prose/model';
import { load, typeAfter } from './editor-harness';

type ParseFromClipboard = (view: EditorView, text: string, html: string, plain: boolean, $context: unknown) => Slice | null;
// ProseMirror's own reading of pasted HTML (exported for tests, not typed).
const parseFromClipboard = (prosemirrorView as unknown as { __parseFromClipboard: ParseFromClipboard }).__parseFromClipboard;

/** Pastes as the browser does: the editor's paste handlers get the clipboard's types. */
function paste(view: EditorView, types: Record<string, string>) {
  const event = { clipboardData: { getData: (type: string) => types[type] ?? '', files: [] }, preventDefault() {} } as unknown as ClipboardEvent;
  // The slice the browser's HTML makes, through the editor's rules for reading pasted HTML.
  const html = types['text/html'] ?? '';
  const slice = html ? parseFromClipboard(view, types['text/plain'] ?? '', html, false, view.state.selection.$from) : Slice.empty;
  const handled = view.someProp('handlePaste', (f) => f(view, event, slice ?? Slice.empty));
  if (!handled) throw new Error('the paste was not handled');
}

describe('exact bytes', () => {
  test.each([
    ['a byte-order mark', '\uFEFF# Title\n\nFirst paragraph here.\n\n- item a\n- item b\n\nThe second paragraph has words:\n'],
    ['a byte-order mark and blank lines before the first block', '\uFEFF\n\n# Title\n\nFirst paragraph here.\n\n- item a\n- item b\n\nThe second paragraph has words:\n'],
    ['a link definition before the first block', '\uFEFF[ref]: https://example.com\n\n# Title\n\nThe second paragraph has words:\n'],
    ['blank lines before the first block', '\n\n# Title\n\nFirst paragraph here.\n\n- item a\n- item b\n\nThe second paragraph has words:\n'],
  ])('%s: typing changes only the typed bytes', async (_, doc) => {
    const editor = await load(doc);
    expect(editor.getBody()).toBe(doc);
    typeAfter(editor, 'has', ' zqx');
    expect(editor.getBody()).toBe(doc.replace('has', 'has zqx'));
  });

  test('empty paragraphs are written as blank lines, never as HTML', async () => {
    const doc = '# A\n\nfirst\n';
    const editor = await load(doc);
    const { view } = editor;
    const end = typeAfter(editor, 'first', '');
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)));
    splitBlock(view.state, view.dispatch);
    splitBlock(view.state, view.dispatch);
    view.dispatch(view.state.tr.insertText('second'));
    expect(editor.getBody()).not.toContain('<br');
    expect(editor.getBody()).toBe('# A\n\nfirst\n\n\n\nsecond\n');
  });

  test('undoing every edit gives back the loaded bytes', async () => {
    for (const doc of ['', '# A\n\nfirst\n']) {
      const editor = await load(doc);
      const { view } = editor;
      view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)));
      splitBlock(view.state, view.dispatch);
      splitBlock(view.state, view.dispatch);
      view.dispatch(view.state.tr.insertText('x'));
      while (undo(view.state, view.dispatch));
      expect(editor.getBody()).toBe(doc);
    }
  });
});

describe('pasting keeps what was pasted', () => {
  test.each<[string, string, Record<string, string>, string]>([
    ['a Markdown table on a line of its own', 'Intro.\n\nOutro.\n', { 'text/plain': '| a | b |\n|---|---|\n| 1 | 2 |\n' }, 'Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nOutro.\n'],
    ['a line with a bare address', 'Intro.\n', { 'text/plain': ' see https://example.com/?a=1&b=2 here' }, 'Intro. see https://example.com/?a=1&b=2 here\n'],
    ['a link with "&" in its address', 'Intro.\n', { 'text/plain': ' [x](https://example.com/?a=1&b=2)' }, 'Intro. [x](https://example.com/?a=1&b=2)\n'],
    ['an HTML code block with its language', 'Intro.\n\nOutro.\n', { 'text/html': '<pre><code class="language-python">print(1)\n</code></pre>', 'text/plain': 'print(1)\n' }, 'Intro.\n\n```python\nprint(1)\n```\n\nOutro.\n'],
    ['an HTML image with alt text', 'Intro.\n\nOutro.\n', { 'text/html': '<p><img src="cat.png" alt="A cat"></p>', 'text/plain': '' }, 'Intro.\n\n![A cat](cat.png)\n\nOutro.\n'],
  ])('%s', async (_, doc, types, expected) => {
    const editor = await load(doc);
    const { view } = editor;
    const end = typeAfter(editor, 'Intro.', '');
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)));
    if (doc.includes('Outro')) splitBlock(view.state, view.dispatch);
    paste(view, types);
    expect(editor.getBody()).toBe(expected);
  });
});

describe('typed Markdown that becomes a block', () => {
  test.each([
    ['a table row', 'Intro.\n', '| a | b |', 'Intro.\n\n| a | b |\n| - | - |\n|   |   |\n'],
    ['a row then a cell typed', 'Intro.\n', '| a | b |', 'Intro.\n\n| a | b |\n| - | - |\n| c |   |\n'],
  ])('%s and Enter make a table', async (what, doc, row, expected) => {
    const editor = await load(doc);
    const { view } = editor;
    const end = typeAfter(editor, 'Intro.', '');
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)));
    splitBlock(view.state, view.dispatch);
    for (const ch of row) view.dispatch(view.state.tr.insertText(ch));
    const handled = view.someProp('handleKeyDown', (f) => f(view, new KeyboardEvent('keydown', { key: 'Enter' })));
    expect(handled).toBe(true);
    if (what.includes('cell')) view.dispatch(view.state.tr.insertText('c'));
    expect(editor.getBody()).toBe(expected);
  });
});

describe('another version shown', () => {
  test('keeps the caret where the text around it did not change, and reads as that version', async () => {
    const editor = await load('First.\n\nSecond here.\n\nThird.\n');
    const { view } = editor;
    const at = typeAfter(editor, 'Second', '');
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at)));
    editor.load('First, changed elsewhere.\n\nSecond here.\n\nThird.\n');
    expect(editor.getBody()).toBe('First, changed elsewhere.\n\nSecond here.\n\nThird.\n');
    const { $from } = view.state.selection;
    expect($from.parent.textContent).toBe('Second here.');
    expect($from.parentOffset).toBe('Second'.length);
    editor.load('Only one.\n');
    expect(editor.getBody()).toBe('Only one.\n');
  });
});
