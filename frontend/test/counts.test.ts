import { describe, expect, it } from 'vitest';
import { countLabel, countText, countTextInPieces } from '../src/lib/counts';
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

describe('countTextInPieces', () => {
  const pause = () => Promise.resolve();
  // Pieces of a few characters: every word and every line break lies at or near a piece's end somewhere.
  it.each([
    ['words across many short lines', 'one two\nthree-four\n\nfive\r\nsix'],
    ['accents, emoji and CRLF', 'cafe\u0301 👍🏽\r\nnaïve\nÜber alles\n'],
    ['one long line', 'a b c d e f g h i j k l m n o p'],
    ['text ending in a line break', 'last line\n'],
  ])('%s: the same counts as at once', async (_what, text) => {
    for (const pieceChars of [1, 3, 7, 1000]) expect(await countTextInPieces(text, pause, () => false, pieceChars)).toEqual(countText(text));
  });
  it('stops between pieces once a newer count is wanted', async () => {
    let pauses = 0;
    const result = await countTextInPieces('a\nb\nc\nd\n', async () => void pauses++, () => pauses >= 2, 1);
    expect(result).toBeNull();
    expect(pauses).toBe(2);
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
