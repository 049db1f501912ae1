import { describe, expect, test } from 'vitest';
import { type Limits, trashExpired, utf8Size, type VersionMeta, versionsToDrop } from '../src/lib/history';

const limits: Limits = { perDocument: 3, perDocumentBytes: 100, totalBytes: 250 };
/** Versions written as "name:size" in the order kept (ids and times rise). */
const versions = (...specs: string[]): VersionMeta[] =>
  specs.map((s, i) => {
    const [name, size] = s.split(':');
    return { id: i + 1, name, at: 1000 + i, size: Number(size) };
  });

describe('history retention', () => {
  test.each([
    ['within every limit nothing goes', versions('a:10', 'a:10', 'b:10'), []],
    ['the fourth version of a document drops its oldest', versions('a:1', 'b:1', 'a:1', 'a:1', 'a:1'), [1]],
    ['the count is per document', versions('a:1', 'a:1', 'a:1', 'b:1', 'b:1', 'b:1'), []],
    ['bytes per document: oldest first until it fits', versions('a:40', 'a:40', 'a:40'), [1]],
    ['an older small version behind a dropped one goes too (no gaps)', versions('a:5', 'a:90', 'a:20'), [1, 2]],
    ['a version larger than the limit on its own is not kept', versions('a:10', 'a:101'), [1, 2]],
    ['all documents together: the oldest anywhere go first', versions('a:90', 'b:90', 'c:90', 'd:10'), [1]],
    ['the total drops as many as needed', versions('a:90', 'b:90', 'c:90', 'd:90'), [1, 2]],
  ])('%s', (_what, kept, expected) => {
    expect(versionsToDrop(kept, limits)).toEqual(expected);
  });

  test('the default limits: 50 versions per document', () => {
    const many = Array.from({ length: 52 }, (_, i) => ({ id: i + 1, name: 'a', at: i, size: 1 }));
    expect(versionsToDrop(many)).toEqual([1, 2]);
  });

  test.each([
    ['ASCII', 'abc', 3],
    ['two-byte', 'é', 2],
    ['three-byte', '€', 3],
    ['four-byte (a surrogate pair)', '😀', 4],
  ])('UTF-8 size: %s', (_what, text, expected) => {
    expect(utf8Size(text)).toBe(expected);
    expect(utf8Size(text)).toBe(new TextEncoder().encode(text).length);
  });

  test('deleted documents are kept for 30 days', () => {
    const day = 24 * 3600 * 1000;
    expect(trashExpired(0, 30 * day)).toBe(false);
    expect(trashExpired(0, 30 * day + 1)).toBe(true);
  });
});
