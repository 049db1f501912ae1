import { describe, expect, test } from 'vitest';
import { bestLine, createIndex, loadIndex, queryWords, searchIndex, wordPatterns } from '../src/lib/search-index';

const docs: Record<string, string> = {
  'ops.md': '# Ops\n\nThe kernel migration is planned for May.\nNothing else.\n',
  'split.md': 'Kernel notes.\n\nA migration of the database.\n',
  'kern.md': 'kernels and kerning\n',
  'other.md': 'Nothing to see here.\n',
  'migration.md': 'about the kernel\n',
};

function build(contents = docs) {
  const index = createIndex();
  index.addAll(Object.entries(contents).map(([id, content]) => ({ id, content })));
  return index;
}

describe('search', () => {
  const index = build();
  const names = (q: string) => searchIndex(index, (n) => docs[n], q).map((h) => h.name);

  test.each([
    ['two words, both on one line first, then on different lines', 'kernel migration', ['ops.md', 'migration.md', 'split.md']],
    ['any order', 'migration kernel', ['ops.md', 'migration.md', 'split.md']],
    ['every word is required', 'kernel may', ['ops.md']],
    ['the last word is a prefix while typing', 'kernel migr', ['ops.md', 'migration.md', 'split.md']],
    ['earlier words are whole words', 'kern migration', []],
    ['a single prefix', 'kern', ['kern.md', 'migration.md', 'ops.md', 'split.md']],
    ['case and punctuation do not matter', 'KERNEL, Migration!', ['ops.md', 'migration.md', 'split.md']],
    ['nothing', 'zebra', []],
    ['an empty query', '   ', []],
  ])('%s', (_, query, expected) => {
    const got = names(query);
    if (query === 'kern') expect(new Set(got)).toEqual(new Set(expected));
    else expect(got).toEqual(expected);
  });

  test('the hit shows the line with all words, marked (a prefix marks its whole word)', () => {
    const [hit] = searchIndex(index, (n) => docs[n], 'migration kern');
    expect(hit).toMatchObject({ name: 'ops.md', line: 3, text: 'The kernel migration is planned for May.', allOnLine: true });
    expect(hit.ranges.map(([s, e]) => hit.text.slice(s, e))).toEqual(['kernel', 'migration']);
  });

  test('a long line is cut around the first match and the marks follow', () => {
    const line = 'x '.repeat(200) + 'needle here ' + 'y '.repeat(200);
    const hit = bestLine(`first\n${line}\n`, wordPatterns(queryWords('needle')))!;
    expect(hit.line).toBe(2);
    expect(hit.text.startsWith('…')).toBe(true);
    expect(hit.ranges.map(([s, e]) => hit.text.slice(s, e))).toEqual(['needle']);
  });

  test('an index saved and loaded answers the same; replaced and removed documents follow', () => {
    const again = loadIndex(JSON.stringify(index));
    expect(searchIndex(again, (n) => docs[n], 'kernel migration').map((h) => h.name)).toEqual(['ops.md', 'migration.md', 'split.md']);
    again.replace({ id: 'other.md', content: 'kernel migration done' });
    again.discard('ops.md');
    const changed: Record<string, string> = { ...docs, 'other.md': 'kernel migration done' };
    expect(searchIndex(again, (n) => changed[n], 'kernel migration').map((h) => h.name)).toEqual(['other.md', 'migration.md', 'split.md']);
  });
});
