import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DocumentController } from '../src/lib/document-controller';
import { type DocEvent, type DocState, initialState, reduce } from '../src/lib/document-machine';
import { DraftKeeper } from '../src/lib/draft-keeper';
import { chooseDraft } from '../src/lib/drafts';
import { browserDrafts } from '../src/lib/drafts-store';
import { closeDatabase, dbName } from '../src/lib/idb';
import { FakeApi } from './fake-api';

const base = 'Alpha.\n\nMiddle.\n\nOmega.\n';
const theirs = 'Alpha. Theirs.\n\nMiddle.\n\nOmega.\n';
const mine = 'Alpha.\n\nMiddle.\n\nOmega. Mine.\n';
const both = 'Alpha. Theirs.\n\nMiddle.\n\nOmega. Mine.\n';
const overlap = 'Alpha. Mine.\n\nMiddle.\n\nOmega.\n';

/** The reducer alone: a state made from `over`, one event, the next state and the kinds of effects. */
function step(over: Partial<DocState>, event: DocEvent) {
  const [state, effects] = reduce({ ...initialState(base), ...over }, event);
  return { state, effects: effects.map((e) => e.type) };
}

describe('document machine transitions', () => {
  test.each<[string, Partial<DocState>, DocEvent, Partial<DocState>, string[]]>([
    ['loaded: ready, drafts looked for', { phase: { kind: 'loading' } }, { type: 'loaded', text: base, cached: false }, { phase: { kind: 'ready' }, base }, ['findDrafts']],
    ['loaded from the browser copy: the server is unreachable', { phase: { kind: 'loading' } }, { type: 'loaded', text: base, cached: true }, { fromCache: true }, ['connection', 'findDrafts']],
    ['not found', { phase: { kind: 'loading' } }, { type: 'loadFailed', error: 'file not found', notFound: true, unreachable: null }, { phase: { kind: 'missing' } }, ['connection']],
    ['an edit: unsaved, autosave and draft timers', {}, { type: 'edited' }, { save: { kind: 'unsaved' } }, ['schedule', 'keepDraft']],
    ['an edit in a conflict waits for the user', { save: { kind: 'conflict', theirs } }, { type: 'edited' }, { save: { kind: 'conflict', theirs } }, []],
    ['save: the text is read first', { save: { kind: 'unsaved' } }, { type: 'saveRequested' }, { request: 'save' }, ['cancelSchedule', 'readText']],
    ['save while a request runs: it follows', { request: 'poll' }, { type: 'saveRequested' }, { again: true }, []],
    ['the text is the base: saved without a request', { request: 'save', save: { kind: 'unsaved' } }, { type: 'textRead', mine: base }, { save: { kind: 'saved' }, request: null }, ['connection', 'saved', 'settled']],
    ['the text differs: the server is read', { request: 'save', save: { kind: 'unsaved' } }, { type: 'textRead', mine }, { save: { kind: 'saving' } }, ['readServer']],
    ['server unchanged: written', { request: 'save' }, { type: 'serverRead', server: base, mine }, {}, ['write']],
    ['changed elsewhere in other lines: merged, shown, written', { request: 'save' }, { type: 'serverRead', server: theirs, mine }, { base: theirs }, ['show', 'keepDraft', 'write']],
    ['changed elsewhere in the same lines: the dialog', { request: 'save' }, { type: 'serverRead', server: theirs, mine: overlap }, { save: { kind: 'conflict', theirs }, conflict: { theirs, base, server: theirs }, request: null, notice: null }, ['settled']],
    ['deleted elsewhere: the dialog', { request: 'save' }, { type: 'serverRead', server: null, mine }, { save: { kind: 'conflict', theirs: null } }, ['settled']],
    ['the server fails: failed, retried', { request: 'save' }, { type: 'saveFailed', error: 'no space' }, { save: { kind: 'failed', error: 'no space' }, failures: 1, request: null }, ['schedule', 'settled']],
    ['written while typing went on: unsaved again', { request: 'save', save: { kind: 'saving' } }, { type: 'written', text: mine, now: mine + 'x' }, { save: { kind: 'unsaved' }, base: mine }, ['connection', 'saved', 'schedule', 'settled']],
    ['outside change while clean: reloaded with a note', { request: 'poll' }, { type: 'polled', server: theirs, now: base }, { base: theirs, notice: { kind: 'reloaded' } }, ['connection', 'show', 'saved']],
    ['outside change while typing: left for the save', { request: 'poll', save: { kind: 'unsaved' } }, { type: 'polled', server: theirs, now: mine }, { base }, ['connection']],
    ['deleted elsewhere while clean: missing', { request: 'poll' }, { type: 'polled', server: null, now: base }, { phase: { kind: 'missing' } }, ['connection', 'gone']],
    ['no poll while unsaved', { save: { kind: 'unsaved' } }, { type: 'pollDue' }, { request: null }, []],
    ['keep mine: saved against the server version', { save: { kind: 'conflict', theirs }, conflict: { theirs, base, server: theirs } }, { type: 'keptMine' }, { base: theirs, conflict: null, request: 'save' }, ['keepDraft', 'cancelSchedule', 'readText']],
    ['take theirs: shown, draft dropped', { save: { kind: 'conflict', theirs }, conflict: { theirs, base, server: theirs } }, { type: 'tookTheirs' }, { base: theirs, request: 'save' }, ['show', 'discardDraft', 'cancelSchedule', 'readText']],
    ['discard mine of a deleted document: missing', { save: { kind: 'conflict', theirs: null }, conflict: { theirs: null, base, server: null } }, { type: 'tookTheirs' }, { phase: { kind: 'missing' }, save: { kind: 'saved' } }, ['discardDraft', 'cancelSchedule']],
  ])('%s', (_, over, event, expected, effects) => {
    const got = step(over, event);
    expect(got.state).toMatchObject(expected);
    expect(got.effects).toEqual(effects);
  });
});

describe('document controller', () => {
  let api: FakeApi;
  let text: string;
  let shown: string[];
  let open: DocumentController[];

  const start = (options: { drafts?: boolean } = {}) => {
    const c = new DocumentController(
      {
        api,
        name: 'a.md',
        text: () => text,
        show: (t) => {
          shown.push(t);
          text = t;
        },
        findDrafts: async () => {
          const choice = chooseDraft(await browserDrafts.forName('a.md'), 'tab1', new Set());
          return { candidates: choice.draft ? [choice.draft, ...choice.older] : [], corrupt: choice.corrupt, elsewhere: choice.elsewhere.length };
        },
        drafts: options.drafts ? (ctl) => new DraftKeeper(browserDrafts, 'a.md', 'tab1', () => text, () => ctl.baseText, () => {}) : undefined,
      },
      { pollMs: 3000, timing: { autosaveMs: 1000, retryMs: () => 2000 } },
    );
    open.push(c);
    return c;
  };
  const loaded = async (options: { drafts?: boolean } = {}) => {
    const c = start(options);
    await vi.advanceTimersByTimeAsync(0);
    expect(c.getSnapshot().phase).toEqual({ kind: 'ready' });
    return c;
  };
  const type = async (c: DocumentController, next: string) => {
    text = next;
    c.changed();
  };

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    api = new FakeApi();
    api.files.set('a.md', base);
    text = '';
    shown = [];
    open = [];
  });
  afterEach(async () => {
    for (const c of open) c.dispose();
    vi.useRealTimers();
    closeDatabase();
    await new Promise<void>((resolve) => {
      const req = indexedDB.deleteDatabase(dbName);
      req.onsuccess = req.onerror = req.onblocked = () => resolve();
    });
  });

  test('a change elsewhere in other lines is merged and saved without a dialog, with a notice', async () => {
    const c = await loaded();
    text = base;
    await type(c, mine);
    api.files.set('a.md', theirs);
    await vi.advanceTimersByTimeAsync(1100);
    expect(api.files.get('a.md')).toBe(both);
    expect(text).toBe(both);
    const s = c.getSnapshot();
    expect(s.save).toEqual({ kind: 'saved' });
    expect(s.conflict).toBeNull();
    expect(s.notice).toMatchObject({ kind: 'merged', mine, theirs, theirsLines: 1, mineLines: 1 });
  });

  test('changes to the same lines open the dialog; nothing is written until the user decides', async () => {
    const c = await loaded();
    text = base;
    await type(c, overlap);
    api.files.set('a.md', theirs);
    await vi.advanceTimersByTimeAsync(1100);
    expect(c.getSnapshot().save).toEqual({ kind: 'conflict', theirs });
    expect(c.getSnapshot().conflict).toEqual({ theirs, base, server: theirs });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(api.files.get('a.md')).toBe(theirs);
    c.dispatch({ type: 'keptBoth', text: 'Alpha. Theirs.\nAlpha. Mine.\n\nMiddle.\n\nOmega.\n' });
    await vi.advanceTimersByTimeAsync(0);
    expect(api.files.get('a.md')).toBe('Alpha. Theirs.\nAlpha. Mine.\n\nMiddle.\n\nOmega.\n');
    expect(c.getSnapshot().save).toEqual({ kind: 'saved' });
  });

  test('Undo of a merge brings back the editor\'s own text and asks; keep mine then writes it', async () => {
    const c = await loaded();
    text = base;
    await type(c, mine);
    api.files.set('a.md', theirs);
    await vi.advanceTimersByTimeAsync(1100);
    expect(api.files.get('a.md')).toBe(both);
    c.dispatch({ type: 'mergeUndone' });
    expect(text).toBe(mine);
    const s = c.getSnapshot();
    expect(s.notice).toBeNull();
    expect(s.save).toEqual({ kind: 'conflict', theirs });
    expect(s.conflict).toEqual({ theirs, base, server: both });
    // The merge on the server is the version a resolution is saved against.
    c.dispatch({ type: 'keptMine' });
    await vi.advanceTimersByTimeAsync(0);
    expect(api.files.get('a.md')).toBe(mine);
    expect(c.getSnapshot().save).toEqual({ kind: 'saved' });
  });

  test('while the server is gone, edits are kept as a draft and saved once it answers', async () => {
    const c = await loaded({ drafts: true });
    text = base;
    for (let i = 0; i < 2; i++) api.failures.push({ method: 'read', error: 'Cannot reach the server', status: 0 });
    await type(c, mine);
    await vi.advanceTimersByTimeAsync(1100);
    expect(c.getSnapshot().save).toEqual({ kind: 'failed', error: 'Cannot reach the server' });
    expect(await browserDrafts.forName('a.md')).toMatchObject([{ text: mine, base }]);
    // Retried after two seconds (the test's pause): still gone, then back.
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.getSnapshot().save.kind).toBe('failed');
    await vi.advanceTimersByTimeAsync(2100);
    expect(api.files.get('a.md')).toBe(mine);
    expect(c.getSnapshot().save).toEqual({ kind: 'saved' });
    await vi.advanceTimersByTimeAsync(0);
    expect(await browserDrafts.forName('a.md')).toEqual([]);
  });

  test('an outside change while clean is shown with a note; while unsaved it waits for the save', async () => {
    const c = await loaded();
    text = base;
    api.files.set('a.md', theirs);
    await vi.advanceTimersByTimeAsync(3100);
    expect(shown).toEqual([theirs]);
    expect(c.getSnapshot()).toMatchObject({ base: theirs, notice: { kind: 'reloaded' }, save: { kind: 'saved' } });
    await type(c, theirs + 'more\n');
    api.files.set('a.md', 'again\n');
    await c.poll();
    expect(shown).toEqual([theirs]);
  });

  test('a draft of this tab is offered on opening, and restoring it saves it', async () => {
    await browserDrafts.put({ id: 'tab1\na.md', name: 'a.md', tab: 'tab1', text: mine, base, at: 1 });
    const c = await loaded({ drafts: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(c.getSnapshot().offer).toMatchObject({ baseChanged: false, draft: { text: mine } });
    c.dispatch({ type: 'draftRestored' });
    expect(text).toBe(mine);
    await vi.advanceTimersByTimeAsync(1100);
    expect(api.files.get('a.md')).toBe(mine);
  });
});
