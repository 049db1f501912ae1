// Helpers for tests that drive the real editor in jsdom.
import { afterEach } from 'vitest';
import { createMarkdownEditor, type MarkdownEditor } from '../src/editor/markdown-editor';

let editors: MarkdownEditor[] = [];
afterEach(() => {
  editors.forEach((e) => e.destroy());
  editors = [];
});

/** An editor showing `body`, destroyed after the test. */
export async function load(body: string): Promise<MarkdownEditor> {
  const root = document.createElement('div');
  document.body.append(root);
  const editor = await createMarkdownEditor(root, body, () => {});
  editors.push(editor);
  return editor;
}

/**
 * Types `text` after the first occurrence of `after` in the editor's text, one
 * transaction per character; returns the position where typing started.
 */
export function typeAfter(editor: MarkdownEditor, after: string, text: string): number {
  const { view } = editor;
  let at = -1;
  view.state.doc.descendants((node, pos) => {
    if (at >= 0 || !node.isText) return at < 0;
    const i = node.text!.indexOf(after);
    if (i >= 0) at = pos + i + after.length;
    return false;
  });
  if (at < 0) throw new Error(`"${after}" is not in the document`);
  const start = at;
  for (const key of text) {
    view.dispatch(view.state.tr.insertText(key, at));
    at++;
  }
  return start;
}
