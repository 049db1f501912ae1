import { describe, expect, it } from 'vitest';
import { findMatches, nextMatch, replaceAll, type FindOptions } from '../src/lib/find';

const plain: FindOptions = { matchCase: false, wholeWord: false };

describe('findMatches', () => {
  const cases: Array<{ what: string; text: string; query: string; options?: Partial<FindOptions>; expected: Array<[number, number]> }> = [
    { what: 'every match, case ignored', text: 'Cat cat CAT', query: 'cat', expected: [[0, 3], [4, 7], [8, 11]] },
    { what: 'match case', text: 'Cat cat CAT', query: 'cat', options: { matchCase: true }, expected: [[4, 7]] },
    { what: 'whole word skips a match inside a word', text: 'cat concat cats cat_x cat.', query: 'cat', options: { wholeWord: true }, expected: [[0, 3], [22, 25]] },
    { what: 'whole word with letters beyond ASCII', text: 'écat cat é', query: 'cat', options: { wholeWord: true }, expected: [[5, 8]] },
    { what: 'matches do not overlap', text: 'aaaa', query: 'aa', expected: [[0, 2], [2, 4]] },
    { what: 'a whole-word miss does not hide a later overlapping hit', text: 'aab ab', query: 'ab', options: { wholeWord: true }, expected: [[4, 6]] },
    { what: 'an empty query finds nothing', text: 'abc', query: '', expected: [] },
    { what: 'regular expression characters are literal', text: 'a.b axb (a.b)', query: 'a.b', expected: [[0, 3], [9, 12]] },
    { what: 'lower-casing that changes the length', text: 'İstanbul istanbul', query: 'istanbul', expected: [[9, 17]] },
  ];
  for (const c of cases) {
    it(c.what, () => {
      expect(findMatches(c.text, c.query, { ...plain, ...c.options }).map((m) => [m.start, m.end])).toEqual(c.expected);
    });
  }
});

describe('replaceAll and nextMatch', () => {
  it('replaces literally and counts', () => {
    expect(replaceAll('a cat, a Cat, concat', 'cat', '$&dog', { matchCase: false, wholeWord: true })).toEqual({ text: 'a $&dog, a $&dog, concat', count: 2 });
    expect(replaceAll('nothing', 'x', 'y', plain)).toEqual({ text: 'nothing', count: 0 });
  });

  it('wraps around in both directions', () => {
    const matches = findMatches('x.x.x', 'x', plain);
    expect(nextMatch(matches, 1, false)).toBe(1);
    expect(nextMatch(matches, 5, false)).toBe(0);
    expect(nextMatch(matches, 2, true)).toBe(0);
    expect(nextMatch(matches, 0, true)).toBe(2);
    expect(nextMatch([], 0, false)).toBe(-1);
  });
});
