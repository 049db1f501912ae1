import { describe, expect, test } from 'vitest';
import { EditorState } from '@codemirror/state';
import { applyChanges, minimalChange, offsetMapper } from '../src/editor/source-view';

describe('minimalChange', () => {
  // Applying the change to `a` must give `b`, and it must replace no more than the part that differs.
  test.each([
    { a: 'same', b: 'same', change: { from: 4, to: 4, insert: '' } },
    { a: '', b: 'new', change: { from: 0, to: 0, insert: 'new' } },
    { a: 'one two three', b: 'one 2 three', change: { from: 4, to: 7, insert: '2' } },
    // Repeats: the common start and end must not overlap.
    { a: 'aaa', b: 'aa', change: { from: 2, to: 3, insert: '' } },
    { a: 'abcabc', b: 'abc', change: { from: 3, to: 6, insert: '' } },
    { a: 'ab', b: 'abab', change: { from: 2, to: 2, insert: 'ab' } },
    { a: 'dog dog', b: 'cat cat', change: { from: 0, to: 7, insert: 'cat cat' } },
  ])('$a → $b', ({ a, b, change }) => {
    const got = minimalChange(a, b);
    expect(got).toEqual(change);
    expect(a.slice(0, got.from) + got.insert + a.slice(got.to)).toBe(b);
  });
});

describe('the text saved from the source view', () => {
  // Edits as the editor sees them (over the text with "\n" line ends), applied one after the other.
  const edit = (original: string, ...steps: Array<{ from: number; to?: number; insert?: string }>) => {
    let state = EditorState.create({ doc: original });
    let changes = state.update({}).changes;
    for (const step of steps) {
      const tr = state.update({ changes: step });
      changes = changes.compose(tr.changes);
      state = tr.state;
    }
    return applyChanges(original, changes);
  };

  test.each([
    { name: 'no edit gives the loaded text back, lone "\\r" and mixed line ends included', original: 'a\r\nb\nc\rd\r\n', steps: [], saved: 'a\r\nb\nc\rd\r\n' },
    { name: 'typing keeps every other byte of a text with mixed line ends', original: 'a\r\nb\nc\rd\r\n', steps: [{ from: 7, insert: '!' }], saved: 'a\r\nb\nc\rd!\r\n' },
    { name: 'two edits far apart leave what lies between them alone', original: 'one\r\ntwo\nthree\r\n', steps: [{ from: 0, insert: '1 ' }, { from: 15, insert: ' 3' }], saved: '1 one\r\ntwo\nthree 3\r\n' },
    { name: 'a line end typed in a CRLF text is written as CRLF', original: 'a\r\nb\r\n', steps: [{ from: 1, insert: '\nnew' }], saved: 'a\r\nnew\r\nb\r\n' },
    { name: 'deleting a line end deletes both of its bytes', original: 'a\r\nb\r\n', steps: [{ from: 1, to: 2 }], saved: 'ab\r\n' },
    { name: 'an edit typed and deleted again gives back the loaded text', original: 'x\r\ny\n', steps: [{ from: 1, insert: 'zz' }, { from: 1, to: 3 }], saved: 'x\r\ny\n' },
  ])('$name', ({ original, steps, saved }) => {
    expect(edit(original, ...steps)).toBe(saved);
  });
});

describe('offsets between a text and its "\\n" form', () => {
  test.each([
    { text: 'a\r\nb\r\nc', pairs: [[0, 0], [1, 1], [2, 3], [3, 4], [4, 6], [5, 7]] },
    { text: 'a\nb\rc\r\nd', pairs: [[2, 2], [4, 4], [5, 5], [6, 7]] },
    { text: 'plain', pairs: [[0, 0], [5, 5]] },
  ])('$text', ({ text, pairs }) => {
    const mapper = offsetMapper(text);
    // Back and forth, and in any order.
    for (const [normal, original] of [...pairs, ...[...pairs].reverse()]) {
      expect(mapper.toOriginal(normal)).toBe(original);
      expect(mapper.fromOriginal(original)).toBe(normal);
    }
  });
});
