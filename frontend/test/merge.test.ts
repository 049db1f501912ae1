import { describe, expect, test } from 'vitest';
import { lineDiff, mergedText, mergeThree, type Pick } from '../src/lib/merge';

const base = 'one\ntwo\nthree\nfour\n';

describe('three-way merge', () => {
  test.each([
    ['edits on different lines', base, 'ONE\ntwo\nthree\nfour\n', 'one\ntwo\nthree\nFOUR\n', 'ONE\ntwo\nthree\nFOUR\n'],
    ['the same edit on both sides counts once', base, 'one\nTWO\nthree\nfour\n', 'one\nTWO\nthree\nfour\n', 'one\nTWO\nthree\nfour\n'],
    ['theirs deletes a line, mine edits another', base, 'one\nthree\nfour\n', 'one\ntwo\nthree\nFOUR\n', 'one\nthree\nFOUR\n'],
    ['mine deletes a line, theirs appends', base, base + 'five\n', 'two\nthree\nfour\n', 'two\nthree\nfour\nfive\n'],
    ['empty base, only mine wrote', '', '', 'new text\n', 'new text\n'],
    ['empty base, both wrote the same', '', 'same\n', 'same\n', 'same\n'],
    ['no final line end is kept', 'a\nb', 'A\nb', 'a\nb', 'A\nb'],
    ['CRLF lines stay CRLF', 'a\r\nb\r\nc\r\n', 'A\r\nb\r\nc\r\n', 'a\r\nb\r\nC\r\n', 'A\r\nb\r\nC\r\n'],
  ])('clean: %s', (_, b, theirs, mine, expected) => {
    const merge = mergeThree(b, theirs, mine);
    expect(merge.clean).toBe(true);
    expect(mergedText(merge, [])).toBe(expected);
  });

  test.each<[string, string, string, string, Array<{ base: string; theirs: string; mine: string }>, Pick[], string]>([
    ['both changed the same line', base, 'one\n2 theirs\nthree\nfour\n', 'one\n2 mine\nthree\nfour\n', [{ base: 'two\n', theirs: '2 theirs\n', mine: '2 mine\n' }], ['mine'], 'one\n2 mine\nthree\nfour\n'],
    ['theirs deleted the line mine edited', base, 'one\nthree\nfour\n', 'one\nTWO\nthree\nfour\n', [{ base: 'two\n', theirs: '', mine: 'TWO\n' }], ['theirs'], 'one\nthree\nfour\n'],
    ['empty base, both wrote different texts', '', 'theirs\n', 'mine\n', [{ base: '', theirs: 'theirs\n', mine: 'mine\n' }], ['theirs'], 'theirs\n'],
    [
      'two regions picked separately, clean edits kept',
      base,
      'one\nT2\nthree\nT4\n',
      'ONE\nM2\nthree\nM4\n',
      [
        { base: 'one\ntwo\n', theirs: 'one\nT2\n', mine: 'ONE\nM2\n' },
        { base: 'four\n', theirs: 'T4\n', mine: 'M4\n' },
      ],
      ['mine', 'theirs'],
      'ONE\nM2\nthree\nT4\n',
    ],
  ])('overlapping: %s', (_, b, theirs, mine, conflicts, picks, expected) => {
    const merge = mergeThree(b, theirs, mine);
    expect(merge.clean).toBe(false);
    expect(merge.regions.filter((r) => r.kind === 'conflict').map((r) => ({ ...r, kind: undefined }))).toEqual(conflicts.map((c) => ({ ...c, kind: undefined })));
    expect(mergedText(merge, picks.slice(0, -1))).toBeNull();
    expect(mergedText(merge, picks)).toBe(expected);
  });

  test('line differences mark each side', () => {
    expect(lineDiff('a\nb\nc\n', 'a\nB\nc\nd\n')).toEqual([
      { kind: 'same', text: 'a\n' },
      { kind: 'theirs', text: 'b\n' },
      { kind: 'mine', text: 'B\n' },
      { kind: 'same', text: 'c\n' },
      { kind: 'mine', text: 'd\n' },
    ]);
  });
});
