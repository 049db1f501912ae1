import { describe, expect, test } from 'vitest';
import { minimalChange } from '../src/editor/source-view';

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
