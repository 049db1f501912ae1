import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import { closeDatabase, dbName } from '../src/lib/idb';
import { dropParses, keepParse, readParse } from '../src/lib/parse-store';

const parse = (doc: string) => ({ doc, map: { blocks: [{ start: 0, end: 3, leaves: [] }], definitions: [] } });

afterEach(async () => {
  closeDatabase();
  await new Promise((resolve) => {
    const request = indexedDB.deleteDatabase(dbName);
    request.onsuccess = request.onerror = resolve;
  });
});

describe('parses kept in the browser', () => {
  test('are read back only for the same text and the same build', async () => {
    await keepParse('b1', 'one.md', 'one text', parse('{"one":1}'));
    expect(await readParse('b1', 'one text')).toEqual(parse('{"one":1}'));
    expect(await readParse('b2', 'one text')).toBeUndefined();
    expect(await readParse('b1', 'another text')).toBeUndefined();
  });

  test.each([
    { name: 'at most the number of records, the ones kept longest ago dropped', texts: ['a', 'b', 'c', 'a'], kept: ['c', 'a'], limits: { entries: 2, chars: 100 } },
    { name: 'at most the characters', texts: ['aaaa', 'bbbb', 'cccc'], kept: ['bbbb', 'cccc'], limits: { entries: 8, chars: 9 } },
    { name: 'a text longer than the limit is not kept', texts: ['a', 'x'.repeat(20)], kept: ['a'], limits: { entries: 8, chars: 10 } },
  ])('$name', async ({ texts, kept, limits }) => {
    for (const text of texts) await keepParse('b', `${text}.md`, text, parse(`"${text}"`), limits);
    const found = [];
    for (const text of new Set(texts)) if (await readParse('b', text)) found.push(text);
    expect(found.sort()).toEqual([...kept].sort());
  });

  test('a document that goes takes its parses with it, and only its own', async () => {
    await keepParse('b', 'gone.md', 'old text', parse('"1"'));
    await keepParse('b', 'gone.md', 'new text', parse('"2"'));
    await keepParse('b', 'stays.md', 'other text', parse('"3"'));
    await dropParses('gone.md');
    expect(await readParse('b', 'old text')).toBeUndefined();
    expect(await readParse('b', 'new text')).toBeUndefined();
    expect(await readParse('b', 'other text')).toEqual(parse('"3"'));
  });
});
