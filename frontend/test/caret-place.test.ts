import { describe, expect, test } from 'vitest';
import { nearBlock } from '../src/editor/markdown-editor';
import { TextSelection } from '@milkdown/kit/prose/state';
import { load, typeAfter } from './editor-harness';

describe('the caret carried from the rich view to the source', () => {
  const body = '# Title\n\nFirst paragraph here.\n\n* a list item\n* another\n\nLast words of all.\n';

  test.each([
    { caretIn: 'Title', offset: 0 },
    { caretIn: 'First paragraph', offset: 9 },
    { caretIn: 'another', offset: 32 },
    { caretIn: 'Last words', offset: 57 },
  ])('an unchanged document: the start of the block holding the caret ($caretIn)', async ({ caretIn, offset }) => {
    const editor = await load(body);
    const { view } = editor;
    let at = -1;
    view.state.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(caretIn)) at = pos + 1;
      return at < 0;
    });
    view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(at))));
    expect(editor.caretOffset()).toBe(offset);
  });

  test('after an edit before it, the block holding the caret is found in the written text', async () => {
    const editor = await load(body);
    typeAfter(editor, 'First', ' typed');
    const { view } = editor;
    let at = -1;
    view.state.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.startsWith('Last')) at = pos + 1;
      return at < 0;
    });
    view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(at))));
    expect(editor.caretOffset()).toBe(editor.getBody().indexOf('Last words'));
  });

  test('a changed document: the block is found by its first words near its place', () => {
    const text = 'intro\n\nalpha beta gamma one\n\nalpha beta gamma two\n\nend\n';
    expect(nearBlock(text, 'alpha beta gamma two', 40)).toBe(text.indexOf('alpha beta gamma two'));
    expect(nearBlock(text, 'alpha beta gamma one', 10)).toBe(text.indexOf('alpha beta gamma one'));
    // Not found: the start of the line at the estimate.
    expect(nearBlock(text, 'missing words here', 20)).toBe(text.indexOf('alpha beta gamma one'));
  });

  test('back in the rich view, the caret goes to the block at the offset', async () => {
    const editor = await load(body);
    editor.placeCaret(body.indexOf('another') + 2);
    const { $from } = editor.view.state.selection;
    expect($from.node(0).child($from.index(0)).textContent).toBe('a list itemanother');
    editor.placeCaret(body.indexOf('Last'));
    expect(editor.view.state.selection.$from.parent.textContent).toBe('Last words of all.');
  });
});
