// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import type { EditorState } from '@milkdown/kit/prose/state';
import { sameWithoutTrailingParagraph, withoutTrailingParagraph } from '../src/editor/editing-basics';
import { load } from './editor-harness';

// Each case changes a document that ends in a code block, so the editor has
// added an empty way-out paragraph after it.
const cases: Array<{ what: string; change: (s: EditorState) => EditorState; same: boolean }> = [
  { what: 'nothing', change: (s) => s, same: true },
  { what: 'the way-out paragraph removed', change: (s) => s.apply(s.tr.delete(s.doc.content.size - 2, s.doc.content.size)), same: true },
  { what: 'a character typed into the way-out paragraph', change: (s) => s.apply(s.tr.insertText('x', s.doc.content.size - 1)), same: false },
  { what: 'a character typed in the first block', change: (s) => s.apply(s.tr.insertText('x', 1)), same: false },
  { what: 'a paragraph added after the way-out paragraph', change: (s) => s.apply(s.tr.insert(s.doc.content.size, s.schema.nodes.paragraph.create(null, s.schema.text('more')))), same: false },
  { what: 'the same text typed and taken back', change: (s) => { const t = s.apply(s.tr.insertText('x', 1)); return t.apply(t.tr.delete(1, 2)); }, same: true },
];

describe('sameWithoutTrailingParagraph', () => {
  test.each(cases)('$what', async ({ change, same }) => {
    const editor = await load('Intro.\n\n```\ncode\n```\n');
    const before = editor.view.state;
    expect(before.doc.lastChild?.type.name).toBe('paragraph');
    const after = change(before);
    expect(sameWithoutTrailingParagraph(before.doc, after.doc)).toBe(same);
    expect(sameWithoutTrailingParagraph(after.doc, before.doc)).toBe(same);
    // It answers as comparing the written documents does.
    expect(withoutTrailingParagraph(before.doc).eq(withoutTrailingParagraph(after.doc))).toBe(same);
  });
});
