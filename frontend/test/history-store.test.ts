import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import { closeHistory, historyDbName, keepVersion, trashDocument, trashed, untrash, versionsOf, versionText } from '../src/lib/history-store';

afterEach(async () => {
  closeHistory();
  await new Promise<void>((resolve) => {
    const r = indexedDB.deleteDatabase(historyDbName);
    r.onsuccess = r.onerror = () => resolve();
  });
});

describe('history in the browser database', () => {
  test('each new text is a version, the same text again is none, and the limits drop the oldest with its text', async () => {
    const limits = { perDocument: 2, perDocumentBytes: 1000, totalBytes: 1000 };
    await keepVersion('a.md', 'one', 1000, limits);
    await keepVersion('a.md', 'one', 2000, limits);
    await keepVersion('a.md', 'two', 3000, limits);
    await keepVersion('b.md', 'other', 3500, limits);
    await keepVersion('a.md', 'three', 4000, limits);
    const kept = await versionsOf('a.md');
    expect(await Promise.all(kept.map((v) => versionText(v.id)))).toEqual(['three', 'two']);
    expect(kept.map((v) => v.size)).toEqual([5, 3]);
    expect((await versionsOf('b.md')).length).toBe(1);
  });

  test('deleted documents: kept with their text, listed newest first, dropped after 30 days or when restored', async () => {
    const day = 24 * 3600 * 1000;
    await trashDocument('old.md', 'x', 0);
    await trashDocument('a.md', 'A', 20 * day);
    await trashDocument('b.md', 'B', 25 * day);
    expect((await trashed(31 * day)).map((e) => `${e.name}:${e.content}`)).toEqual(['b.md:B', 'a.md:A']);
    await untrash('a.md');
    expect((await trashed(0)).map((e) => e.name)).toEqual(['b.md']);
  });
});
