import { describe, expect, it } from 'vitest';
import { countLabel, countText } from '../src/lib/counts';
import { filterControls } from '../src/lib/controls';

describe('countText', () => {
  const cases: Array<[string, string, number, number]> = [
    ['empty', '', 0, 0],
    ['words split by spaces and punctuation', 'One, two;three.', 3, 15],
    ['inner apostrophes and hyphens keep a word whole', "don't re-use e-mail", 3, 19],
    ['line breaks are not characters', 'a\nb\r\nc', 3, 3],
    ['an accented letter and an emoji are one character each', 'cafe\u0301 👍🏽', 1, 6],
    ['digits are words', 'in 2026 we', 3, 10],
    ['symbols alone are no words', '- * — |', 0, 7],
  ];
  for (const [what, text, words, characters] of cases) {
    it(what, () => expect(countText(text)).toEqual({ words, characters }));
  }
  it('labels with plurals', () => {
    expect(countLabel({ words: 1, characters: 1 })).toBe('1 word, 1 character');
    expect(countLabel({ words: 1200, characters: 0 })).toBe('1,200 words, 0 characters');
  });
});

describe('filterControls', () => {
  const ids = (q: string) => filterControls(q).map((c) => c.id);
  it('matches word starts first, then anywhere', () => {
    expect(ids('head')).toEqual(['h1', 'h2', 'h3']);
    expect(ids('li')).toEqual(['link', 'bullet', 'ordered', 'task', 'rule', 'italic', 'code']);
    expect(ids('')).toHaveLength(16);
    expect(ids('zzz')).toEqual([]);
  });
});
