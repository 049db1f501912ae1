import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { chooseDraft, decideRestore, decideSync, type DraftRecord, draftId, parseDraft, removeAfterSave } from '../src/lib/drafts';
import { DraftKeeper } from '../src/lib/draft-keeper';
import { browserDrafts } from '../src/lib/drafts-store';
import { syncDrafts } from '../src/lib/draft-sync';
import { closeDatabase, dbName } from '../src/lib/idb';
import { FakeApi } from './fake-api';

const draft = (over: Partial<DraftRecord> = {}): DraftRecord => {
  const d = { name: 'a.md', tab: 't1', text: 'mine', base: 'v1', at: 1000, ...over };
  return { ...d, id: draftId(d.tab, d.name) };
};

describe('draft decisions', () => {
  test.each([
    ['no draft', null, 'v1', { kind: 'none' }],
    ['server still holds the base: offer', draft(), 'v1', { kind: 'offer', baseChanged: false }],
    ['server holds the draft text already: discard', draft(), 'mine', { kind: 'discard' }],
    ['server moved on: offer, through the conflict flow', draft(), 'v2', { kind: 'offer', baseChanged: true }],
    ['document deleted on the server: conflict flow', draft(), null, { kind: 'offer', baseChanged: true }],
    ['document never on the server, still missing', draft({ base: null }), null, { kind: 'offer', baseChanged: false }],
    ['empty draft of a document emptied elsewhere', draft({ text: '' }), '', { kind: 'discard' }],
  ])('restore: %s', (_, d, server, expected) => {
    expect(decideRestore(d, server)).toEqual(expected);
  });

  test.each([
    ['the saved text is the stored one', draft(), 'mine', true],
    ['typed after the saved text was taken', draft({ text: 'mine more' }), 'mine', false],
    ['nothing stored', null, 'mine', false],
  ])('remove after save: %s', (_, stored, saved, expected) => {
    expect(removeAfterSave(stored, saved)).toBe(expected);
  });

  test.each([
    ['server holds the base', 'v1', 'write'],
    ['server already has the text', 'mine', 'drop'],
    ['server changed', 'v2', 'conflict'],
    ['deleted on the server', null, 'conflict'],
  ])('sync: %s', (_, server, expected) => {
    expect(decideSync(draft(), server).kind).toBe(expected);
  });

  test.each([
    ['not an object', 'text'],
    ['text missing', { ...draft(), text: undefined }],
    ['base a number', { ...draft(), base: 5 }],
    ['id of another document', { ...draft(), id: draftId('t1', 'b.md') }],
    ['time not a number', { ...draft(), at: 'yesterday' }],
    ['empty name', { ...draft(), name: '', id: draftId('t1', '') }],
  ])('a corrupt record is refused: %s', (_, value) => {
    expect(parseDraft(value)).toBeNull();
  });

  test('choosing: own and closed tabs are candidates (newest first), open tabs are left alone, corrupt skipped', () => {
    const own = draft({ tab: 'me', at: 10 });
    const closed = draft({ tab: 'gone', at: 30 });
    const open = draft({ tab: 'other', at: 50 });
    const choice = chooseDraft([own, { junk: true }, closed, open], 'me', new Set(['me', 'other']));
    expect(choice.draft).toEqual(closed);
    expect(choice.older).toEqual([own]);
    expect(choice.elsewhere).toEqual([open]);
    expect(choice.corrupt).toBe(1);
  });
});

describe('draft keeper over IndexedDB', () => {
  let text: string;
  let base: string | null;
  let warnings: Array<string | null>;
  const keeper = (tab = 't1') => new DraftKeeper(browserDrafts, 'a.md', tab, () => text, () => base, (w) => warnings.push(w), { delayMs: 200, now: () => 5 });
  const stored = async () => (await browserDrafts.forName('a.md')).map((v) => parseDraft(v));

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    text = 'v1';
    base = 'v1';
    warnings = [];
  });
  afterEach(async () => {
    vi.useRealTimers();
    closeDatabase();
    await new Promise((r) => {
      const req = indexedDB.deleteDatabase(dbName);
      req.onsuccess = req.onerror = r;
    });
  });

  test('stores the text a moment after typing, with its base; removes it only after the save of that text', async () => {
    const k = keeper();
    text = 'v2';
    k.changed();
    expect(await stored()).toEqual([]);
    text = 'v22';
    k.changed();
    await vi.advanceTimersByTimeAsync(250);
    await k.flush();
    expect(await stored()).toEqual([draft({ text: 'v22', base: 'v1', at: 5 })]);
    // The save of an older text leaves the draft: it holds more than the server.
    k.saved('v2');
    await k.flush();
    expect((await stored()).map((d) => d?.text)).toEqual(['v22']);
    base = 'v22';
    k.saved('v22');
    await k.flush();
    expect(await stored()).toEqual([]);
  });

  test('a costly text read waits for a pause in the typing, and for at most the longest wait', async () => {
    let clock = 0;
    let reads = 0;
    const slow = new DraftKeeper(browserDrafts, 'a.md', 't1', () => {
      reads++;
      clock += 20; // reading the text takes 20 ms
      return text;
    }, () => base, (w) => warnings.push(w), { delayMs: 200, maxDelayMs: 1000, clock: () => clock });
    const typeFor = async (ms: number) => {
      for (let t = 0; t < ms; t += 50) {
        text += 'x';
        slow.changed();
        clock += 50;
        await vi.advanceTimersByTimeAsync(50);
      }
    };
    await typeFor(50);
    await vi.advanceTimersByTimeAsync(250);
    expect(reads).toBe(1); // the first read shows that reading is costly
    // Typing on: no read between keystrokes until the longest wait is reached.
    await typeFor(600);
    expect(reads).toBe(1);
    await typeFor(600);
    expect(reads).toBe(2);
    // A pause: read once, 200 ms after the last keystroke.
    await vi.advanceTimersByTimeAsync(250);
    expect(reads).toBe(3);
    await slow.flush();
    expect((await stored()).map((d) => d?.text)).toEqual([text]);
  });

  test('two tabs on one document keep two records', async () => {
    text = 'one';
    await keeper('t1').flush();
    text = 'two';
    await keeper('t2').flush();
    expect((await stored()).map((d) => d?.text).sort()).toEqual(['one', 'two']);
  });

  test('adopting a closed tab\'s draft moves it to this tab; discarding removes it', async () => {
    text = 'old';
    await keeper('gone').flush();
    const k = keeper('me');
    const [old] = await stored();
    await k.adopt(old!);
    expect((await stored()).map((d) => d?.tab)).toEqual(['me']);
    await k.discard();
    expect(await stored()).toEqual([]);
  });

  test('a failing store is a warning, once, and the keeper goes on', async () => {
    const broken = { ...browserDrafts, put: () => Promise.reject(new DOMException('full', 'QuotaExceededError')) };
    const k = new DraftKeeper(broken, 'a.md', 't1', () => text, () => base, (w) => warnings.push(w));
    text = 'v2';
    expect(await k.flush()).toBe(false);
    text = 'v3';
    expect(await k.flush()).toBe(false);
    expect(warnings).toEqual(['Unsaved changes cannot be kept in this browser (the browser storage is full); they are saved to the server only.']);
  });

  test('sync after reconnecting: writes over the base, leaves a conflict, ignores other tabs', async () => {
    const api = new FakeApi();
    api.files.set('a.md', 'v1');
    api.files.set('b.md', 'changed there');
    await browserDrafts.put(draft({ text: 'A offline' }));
    await browserDrafts.put(draft({ name: 'b.md', text: 'B offline' }));
    await browserDrafts.put(draft({ tab: 'other', text: 'not mine' }));
    const outcome = await syncDrafts(api, browserDrafts, 't1', null);
    expect(outcome).toEqual({ saved: ['a.md'], conflicts: ['b.md'], failed: [] });
    expect(api.files.get('a.md')).toBe('A offline');
    expect(api.files.get('b.md')).toBe('changed there');
    expect((await browserDrafts.all()).drafts.map((d) => `${d.tab} ${d.name}`).sort()).toEqual(['other a.md', 't1 b.md']);
  });
});
