import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import { closeDatabase, dbName, get, stores } from '../src/lib/idb';
import { createIndex, searchIndex } from '../src/lib/search-index';
import { headKey, indexFromHead, isKeptHead, keepIndex, mergePart, partOf, partsFor, readPart, splitIndex } from '../src/lib/search-store';

const docs: Record<string, string> = {
  'ops.md': '# Ops\n\nThe kernel migration is planned for May.\nNothing else.\n',
  'split.md': 'Kernel notes.\n\nA migration of the database.\n',
  'kern.md': 'kernels and kerning, Über alles\n',
  'émigré.md': 'über die Migration\n',
  'other.md': 'Nothing to see here.\n',
};

function build(contents = docs) {
  const index = createIndex();
  index.addAll(Object.entries(contents).map(([id, content]) => ({ id, content })));
  return index;
}

const queries = ['kernel migration', 'migration kern', 'k', 'über', 'ÜBER mig', 'émigré', 'nothing', 'md', 'absent'];
const found = (index: ReturnType<typeof createIndex>, q: string, contents = docs) => searchIndex(index, (n) => contents[n], q).map((h) => [h.name, h.line, h.score]);

describe('kept search index in parts', () => {
  test('parts by first character; a query needs only the parts of its words', () => {
    expect([partOf('kernel'), partOf('über'), partOf('1999')]).toEqual(['k', `u${'ü'.codePointAt(0)! % 32}`, '1']);
    expect(partsFor('Kernel MIGRATION kern')).toEqual(['k', 'm']);
    expect(partsFor('  ...  ')).toEqual([]);
  });

  test.each(queries)('the parts of "%s" answer it as the whole index does', (q) => {
    const index = build();
    const { head, parts } = splitIndex(index);
    const again = indexFromHead(head);
    for (const key of partsFor(q)) if (parts.has(key)) mergePart(again, JSON.stringify(parts.get(key)));
    expect(found(again, q)).toEqual(found(index, q));
  });

  test('documents changed before their parts are merged are found as in the whole index', () => {
    const whole = build();
    const { head, parts } = splitIndex(whole);
    const again = indexFromHead(head);
    const changed: Record<string, string> = { ...docs, 'other.md': 'A kernel migration after all.\n', 'new.md': 'kernel migration too\n' };
    delete changed['split.md'];
    for (const index of [whole, again]) {
      index.replace({ id: 'other.md', content: changed['other.md'] });
      index.add({ id: 'new.md', content: changed['new.md'] });
      index.discard('split.md');
    }
    for (const [, entries] of parts) mergePart(again, JSON.stringify(entries));
    for (const q of ['kernel migration', 'after', 'database']) expect(found(again, q, changed)).toEqual(found(whole, q, changed));
    expect(found(again, 'kernel migration', changed).map(([name]) => name).sort()).toEqual(['new.md', 'ops.md', 'other.md']);
  });
});

describe('kept search index in the browser database', () => {
  afterEach(async () => {
    closeDatabase();
    await new Promise((resolve) => {
      const req = indexedDB.deleteDatabase(dbName);
      req.onsuccess = req.onerror = () => resolve(null);
    });
  });

  test('head and parts are written together; parts no longer used are dropped', async () => {
    await keepIndex(build(), new Map([['ops.md', 'h1']]));
    const smaller = build({ 'a.md': 'alpha' });
    await keepIndex(smaller, new Map([['a.md', 'h2']]));
    const head = await get(stores.meta, headKey);
    expect(isKeptHead(head)).toBe(true);
    if (!isKeptHead(head)) return;
    expect(head.hashes).toEqual({ 'a.md': 'h2' });
    expect(head.parts.sort()).toEqual(['a', 'm']);
    await expect(readPart('k')).rejects.toThrow();
    const again = indexFromHead(head.head);
    for (const key of head.parts) mergePart(again, await readPart(key));
    expect(again.search('alpha').map((r) => r.id)).toEqual(['a.md']);
  });
});
