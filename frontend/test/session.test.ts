import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DocumentSession, type SaveState } from '../src/lib/session';
import { FakeApi } from './fake-api';

describe('document session', () => {
  let api: FakeApi;
  let text: string;
  let states: SaveState['kind'][];
  let reloaded: string[];
  let missing: number;

  const open = () =>
    new DocumentSession(api, 'a.md', api.files.get('a.md') ?? null, () => text, {
      onState: (s) => states.push(s.kind),
      onReload: (t) => {
        reloaded.push(t);
        text = t;
      },
      onMissing: () => missing++,
    }, { autosaveMs: 1000, pollMs: 3000, retryMs: () => 2000 });

  beforeEach(() => {
    vi.useFakeTimers();
    api = new FakeApi();
    api.files.set('a.md', 'v1');
    text = 'v1';
    states = [];
    reloaded = [];
    missing = 0;
  });
  afterEach(() => vi.useRealTimers());

  test('autosaves a second after the last change, not before', async () => {
    const s = open();
    text = 'v2';
    s.changed();
    await vi.advanceTimersByTimeAsync(600);
    text = 'v3';
    s.changed();
    await vi.advanceTimersByTimeAsync(600);
    expect(api.files.get('a.md')).toBe('v1');
    await vi.advanceTimersByTimeAsync(500);
    expect(api.files.get('a.md')).toBe('v3');
    expect(s.current.kind).toBe('saved');
    s.dispose();
  });

  test('a failed save is shown with the server text, retried, and saved only when it succeeds', async () => {
    const s = open();
    api.failures.push({ method: 'write', error: 'open data/a.md: no space left on device' });
    text = 'v2';
    const ok = await s.saveNow();
    expect(ok).toBe(false);
    expect(s.current).toEqual({ kind: 'failed', error: 'open data/a.md: no space left on device' });
    expect(states).not.toContain('saved');
    await vi.advanceTimersByTimeAsync(2100);
    expect(api.files.get('a.md')).toBe('v2');
    expect(s.current.kind).toBe('saved');
    s.dispose();
  });

  test('a change on the server stops the save and reports a conflict; keep mine overwrites', async () => {
    const s = open();
    api.files.set('a.md', 'theirs');
    text = 'mine';
    expect(await s.saveNow()).toBe(false);
    expect(s.current).toEqual({ kind: 'conflict', theirs: 'theirs' });
    expect(api.files.get('a.md')).toBe('theirs');
    // Further typing does not save over it behind the user's back.
    s.changed();
    await vi.advanceTimersByTimeAsync(5000);
    expect(api.files.get('a.md')).toBe('theirs');
    expect(await s.overwrite()).toBe(true);
    expect(api.files.get('a.md')).toBe('mine');
    s.dispose();
  });

  test('typing while a save is under way leaves the document unsaved', async () => {
    const s = open();
    text = 'v2';
    const write = api.write.bind(api);
    api.write = async (name, content) => {
      text = 'v3';
      await write(name, content);
    };
    expect(await s.saveNow()).toBe(false);
    expect(s.current.kind).toBe('unsaved');
    api.write = write;
    await vi.advanceTimersByTimeAsync(1100);
    expect(api.files.get('a.md')).toBe('v3');
    expect(s.current.kind).toBe('saved');
    s.dispose();
  });

  test('a clean document picks up a change or deletion on the server; a dirty one does not', async () => {
    const s = open();
    api.files.set('a.md', 'edited on disk');
    await vi.advanceTimersByTimeAsync(3100);
    expect(reloaded).toEqual(['edited on disk']);
    text = 'my edit';
    s.changed();
    api.files.set('a.md', 'again on disk');
    await vi.advanceTimersByTimeAsync(500);
    await s.poll();
    expect(reloaded).toEqual(['edited on disk']);
    expect(s.current.kind).toBe('unsaved');
    s.dispose();

    const t = open();
    text = 'again on disk';
    api.files.delete('a.md');
    await vi.advanceTimersByTimeAsync(3100);
    expect(missing).toBe(1);
    t.dispose();
  });

  test('nothing is written when the text equals what was loaded', async () => {
    const s = open();
    s.changed();
    await vi.advanceTimersByTimeAsync(1100);
    expect(api.calls.filter((c) => c.startsWith('write'))).toEqual([]);
    expect(s.current.kind).toBe('saved');
    s.dispose();
  });

  test.each([
    ['the server still holds the draft\'s base: written', 'v1', 'draft text', { kind: 'saved' }],
    ['the server moved on since the draft: conflict with theirs', 'v2', 'v2', { kind: 'conflict', theirs: 'v2' }],
    ['the server already holds the draft\'s text: nothing written', 'draft text', 'draft text', { kind: 'saved' }],
  ])('a restored draft is saved through the conflict check: %s', async (_, server, onDisk, state) => {
    api.files.set('a.md', server);
    const s = open();
    text = 'draft text';
    s.restore('v1');
    await vi.advanceTimersByTimeAsync(1100);
    expect(s.current).toEqual(state);
    expect(api.files.get('a.md')).toBe(onDisk);
    s.dispose();
  });

  test('a merge is saved over theirs, and found again in conflict when the server moved once more', async () => {
    const s = open();
    text = 'mine';
    api.files.set('a.md', 'theirs');
    await s.saveNow();
    expect(s.current).toEqual({ kind: 'conflict', theirs: 'theirs' });
    expect(s.baseText).toBe('v1');
    text = 'merged';
    expect(await s.merged('theirs')).toBe(true);
    expect(api.files.get('a.md')).toBe('merged');

    text = 'mine again';
    api.files.set('a.md', 'theirs again');
    await s.saveNow();
    text = 'merged again';
    api.files.set('a.md', 'third version');
    expect(await s.merged('theirs again')).toBe(false);
    expect(s.current).toEqual({ kind: 'conflict', theirs: 'third version' });
    expect(api.files.get('a.md')).toBe('third version');
    s.dispose();
  });
});
