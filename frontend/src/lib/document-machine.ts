/**
 * The life of one open document as a reducer: every state it can be in, every
 * event that moves it, and the effects each move asks for. It is pure; the
 * runner (document-controller.ts) performs the effects (server requests,
 * timers, the view's text, the browser drafts) and feeds their results back
 * as events.
 *
 * The promises it keeps: a document is reported saved only when the server
 * confirmed exactly the text the editor shows; nothing is written over a
 * version this editor has not seen; changes made elsewhere to other lines are
 * merged without a question, and only changes to the same lines ask the user.
 */
import { decidePoll, decideSave } from './conflict';
import { decideRestore, type DraftRecord } from './drafts';
import { lineDiff, mergedText, mergeThree } from './merge';

export type SaveState =
  | { kind: 'saved' }
  | { kind: 'unsaved' }
  | { kind: 'saving' }
  | { kind: 'failed'; error: string }
  /** theirs: the server's version, or null when the document was deleted there. */
  | { kind: 'conflict'; theirs: string | null };

export type Phase = { kind: 'loading' } | { kind: 'missing' } | { kind: 'error'; error: string } | { kind: 'ready' };

/** Changes to the same lines on both sides: the user decides. */
export interface Conflict {
  /** The other side's version (null: deleted there). */
  theirs: string | null;
  /** The version both sides started from, to show each side's own changes. */
  base: string | null;
  /** What the server holds now: a resolution is saved against it. */
  server: string | null;
}

export type Notice =
  /** A clean document was replaced by the version changed elsewhere. */
  | { kind: 'reloaded' }
  /**
   * The server's changes and the editor's were merged and the merge saved.
   * mine: the editor's text before the merge (for Undo); theirsLines and
   * mineLines: how many lines each side changed.
   */
  | { kind: 'merged'; base: string; theirs: string; mine: string; text: string; theirsLines: number; mineLines: number };

export interface DraftOffer {
  draft: DraftRecord;
  /** The server moved on since the draft's base: restoring it leads through the conflict check. */
  baseChanged: boolean;
  /** Further drafts, offered after this one. */
  older: DraftRecord[];
}

export interface DocState {
  phase: Phase;
  save: SaveState;
  /** The version last loaded from or saved to the server (null: not there). */
  base: string | null;
  conflict: Conflict | null;
  notice: Notice | null;
  offer: DraftOffer | null;
  /** Drafts of this document held by other open tabs. */
  elsewhere: number;
  /** The browser's drafts of this document were looked at (and any worth offering is offered). */
  draftsChecked: boolean;
  draftWarning: string | null;
  /** The text shown is the copy kept in the browser: the server could not be reached. */
  fromCache: boolean;
  copyError: string | null;
  /** The request in flight: one at a time. */
  request: null | 'save' | 'poll';
  /** A save was asked for while a request was in flight: it follows that one. */
  again: boolean;
  /** Failed saves in a row, for the growing pauses between retries. */
  failures: number;
  disposed: boolean;
}

export type DocEvent =
  | { type: 'loaded'; text: string; cached: boolean }
  | { type: 'loadFailed'; error: string; notFound: boolean; unreachable: string | null }
  | { type: 'draftsFound'; candidates: DraftRecord[]; corrupt: number; elsewhere: number }
  | { type: 'draftWarning'; message: string | null }
  | { type: 'draftRestored' }
  /** The view shows a draft that started from `base` (put there by the caller). */
  | { type: 'restored'; base: string | null }
  | { type: 'draftDiscarded' }
  /** The user changed the text. */
  | { type: 'edited' }
  /** Save now: Ctrl/⌘+S, the autosave or retry timer, leaving the document. */
  | { type: 'saveRequested' }
  /** The text to save was read from the view. */
  | { type: 'textRead'; mine: string }
  /** The server's version was read before writing `mine`. */
  | { type: 'serverRead'; server: string | null; mine: string }
  /** The server holds `text`; `now` is the view's text at that moment. */
  | { type: 'written'; text: string; now: string }
  | { type: 'saveFailed'; error: string }
  | { type: 'pollDue' }
  | { type: 'polled'; server: string | null; now: string }
  | { type: 'pollFailed'; error: string }
  /** Resolutions of a conflict. */
  | { type: 'keptMine' }
  | { type: 'keptBoth'; text: string }
  | { type: 'tookTheirs' }
  | { type: 'copied' }
  | { type: 'copyFailed'; error: string }
  | { type: 'mergeUndone' }
  | { type: 'noticeDismissed' }
  | { type: 'disposed' };

export type Effect =
  | { type: 'findDrafts' }
  | { type: 'dropDraft'; draft: DraftRecord }
  | { type: 'adoptDraft'; draft: DraftRecord }
  | { type: 'discardDraft' }
  /** Keep the text shown in the browser soon (it changed). */
  | { type: 'keepDraft' }
  /** (Re)start the save timer. */
  | { type: 'schedule'; ms: number }
  | { type: 'cancelSchedule' }
  /** Read the view's text and answer with textRead. */
  | { type: 'readText' }
  /** Read the server's version and answer with serverRead. */
  | { type: 'readServer'; mine: string }
  /** Write `text` and answer with written; skip: the server holds it already. */
  | { type: 'write'; text: string; skip: boolean }
  | { type: 'poll' }
  /** Put `text` into the view, as loaded (not as an edit); why: what it is. */
  | { type: 'show'; text: string; why: ShowReason }
  /** The server confirmed it holds `text`. */
  | { type: 'saved'; text: string }
  /** A save attempt ended: ok when the text shown is on the server. */
  | { type: 'settled'; ok: boolean }
  | { type: 'connection'; error: string | null }
  /** The document disappeared from the server while clean. */
  | { type: 'gone' };

export type ShowReason = 'reload' | 'merge' | 'undo' | 'resolve' | 'draft';

export interface Timing {
  autosaveMs: number;
  /** Pause before the n-th retry (n from 1) after a failed save. */
  retryMs(attempt: number): number;
}

export const defaultTiming: Timing = {
  autosaveMs: 1000,
  retryMs: (n) => Math.min(30000, 1000 * 2 ** n),
};

export function initialState(base?: string | null): DocState {
  return {
    phase: base === undefined ? { kind: 'loading' } : { kind: 'ready' },
    save: { kind: 'saved' },
    base: base ?? null,
    conflict: null,
    notice: null,
    offer: null,
    elsewhere: 0,
    draftsChecked: false,
    draftWarning: null,
    fromCache: false,
    copyError: null,
    request: null,
    again: false,
    failures: 0,
    disposed: false,
  };
}

export type Step = [DocState, Effect[]];

const same = (s: DocState): Step => [s, []];

/** The next state and the effects of `event` in `s`. */
export function reduce(s: DocState, event: DocEvent, timing: Timing = defaultTiming): Step {
  if (s.disposed) return same(s);
  switch (event.type) {
    case 'loaded':
      return [
        { ...s, phase: { kind: 'ready' }, base: event.text, fromCache: event.cached },
        [...(event.cached ? [{ type: 'connection', error: 'Cannot reach the server' } as const] : []), { type: 'findDrafts' }],
      ];
    case 'loadFailed':
      return [
        { ...s, phase: event.notFound ? { kind: 'missing' } : { kind: 'error', error: event.error } },
        [{ type: 'connection', error: event.unreachable }],
      ];
    case 'draftsFound': {
      const warning = event.corrupt > 0 ? 'A damaged draft of this document in the browser storage was skipped.' : s.draftWarning;
      return offerNext({ ...s, elsewhere: event.elsewhere, draftWarning: warning, draftsChecked: true }, event.candidates, []);
    }
    case 'draftWarning':
      return same({ ...s, draftWarning: event.message });
    case 'draftRestored': {
      if (!s.offer) return same(s);
      const draft = s.offer.draft;
      const [next, effects] = restored({ ...s, offer: null }, draft.base, timing);
      return [next, [{ type: 'show', text: draft.text, why: 'draft' }, { type: 'adoptDraft', draft }, ...effects.filter((e) => e.type !== 'keepDraft')]];
    }
    case 'restored':
      return restored(s, event.base, timing);
    case 'draftDiscarded':
      if (!s.offer) return same(s);
      return offerNext({ ...s, offer: null }, s.offer.older, [{ type: 'dropDraft', draft: s.offer.draft }]);
    case 'edited':
      return edited(s, timing);
    case 'saveRequested':
      return startSave(s);
    case 'textRead':
      if (event.mine === s.base) return finish({ ...s, failures: 0 }, event.mine, event.mine, timing);
      return [{ ...s, save: { kind: 'saving' } }, [{ type: 'readServer', mine: event.mine }]];
    case 'serverRead':
      return serverRead(s, event.server, event.mine);
    case 'written':
      return finish(s, event.text, event.now, timing);
    case 'saveFailed': {
      const failures = s.failures + 1;
      return andAgain(
        { ...s, request: null, failures, save: { kind: 'failed', error: event.error } },
        [{ type: 'schedule', ms: timing.retryMs(failures) }, { type: 'settled', ok: false }],
      );
    }
    case 'pollDue':
      if (s.phase.kind !== 'ready' || s.request || s.save.kind !== 'saved' || s.base === null) return same(s);
      return [{ ...s, request: 'poll' }, [{ type: 'poll' }]];
    case 'polled':
      return andAgain(...polled({ ...s, request: null, fromCache: false }, event.server, event.now));
    case 'pollFailed':
      return andAgain({ ...s, request: null }, [{ type: 'connection', error: event.error }]);
    case 'keptMine':
      return resolve(s, null, false);
    case 'keptBoth':
      return resolve(s, event.text, false);
    case 'tookTheirs':
    case 'copied':
      if (!s.conflict) return same(s);
      if (s.conflict.theirs === null) {
        // Mine is given up (or safe in a copy) and the document stays deleted.
        return [
          { ...s, phase: { kind: 'missing' }, save: { kind: 'saved' }, conflict: null, copyError: null },
          [{ type: 'discardDraft' }, { type: 'cancelSchedule' }],
        ];
      }
      return resolve({ ...s, copyError: null }, s.conflict.theirs, true);
    case 'copyFailed':
      return same({ ...s, copyError: event.error });
    case 'mergeUndone': {
      const n = s.notice;
      if (n?.kind !== 'merged' || s.request) return same(s);
      // The editor's own text comes back, and the user decides with both sides in view.
      return [
        {
          ...s,
          notice: null,
          save: { kind: 'conflict', theirs: n.theirs },
          conflict: { theirs: n.theirs, base: n.base, server: s.base },
        },
        [{ type: 'cancelSchedule' }, { type: 'show', text: n.mine, why: 'undo' }, { type: 'keepDraft' }],
      ];
    }
    case 'noticeDismissed':
      return same({ ...s, notice: null });
    case 'disposed':
      return [{ ...s, disposed: true }, [{ type: 'cancelSchedule' }]];
  }
}

/** The view shows a restored draft: it is unsaved, and saved through the check against the draft's base. */
function restored(s: DocState, base: string | null, timing: Timing): Step {
  return edited({ ...s, base, failures: 0, conflict: null, save: s.save.kind === 'conflict' ? { kind: 'unsaved' } : s.save }, timing);
}

function edited(s: DocState, timing: Timing): Step {
  if (s.phase.kind !== 'ready' || s.save.kind === 'conflict') return same(s);
  // Only a change of state is announced: typing must not re-render anything.
  const next = s.save.kind === 'saved' ? { ...s, save: { kind: 'unsaved' } as const } : s;
  return [next, [{ type: 'schedule', ms: timing.autosaveMs }, { type: 'keepDraft' }]];
}

function startSave(s: DocState): Step {
  if (s.phase.kind !== 'ready') return [s, [{ type: 'settled', ok: s.save.kind === 'saved' }]];
  if (s.request) return same(s.again ? s : { ...s, again: true });
  if (s.save.kind === 'conflict') return [s, [{ type: 'settled', ok: false }]];
  return [{ ...s, request: 'save' }, [{ type: 'cancelSchedule' }, { type: 'readText' }]];
}

/** A request ended: a save asked for meanwhile starts now. */
function andAgain(s: DocState, effects: Effect[]): Step {
  if (!s.again || s.request) return [s, effects];
  const [next, more] = startSave({ ...s, again: false });
  return [next, [...effects, ...more]];
}

function serverRead(s: DocState, server: string | null, mine: string): Step {
  const decision = decideSave(s.base, server, mine);
  if (decision.kind === 'in-sync') return [s, [{ type: 'write', text: mine, skip: true }]];
  if (decision.kind === 'write') return [s, [{ type: 'write', text: mine, skip: false }]];
  const theirs = decision.theirs;
  if (theirs !== null && s.base !== null) {
    const merge = mergeThree(s.base, theirs, mine);
    if (merge.clean) {
      const text = mergedText(merge, []) ?? mine;
      const notice: Notice = {
        kind: 'merged',
        base: s.base,
        theirs,
        mine,
        text,
        theirsLines: changedLines(s.base, theirs),
        mineLines: changedLines(s.base, mine),
      };
      // The server holds theirs: the merge is written over exactly that.
      return [
        { ...s, base: theirs, notice },
        [{ type: 'show', text, why: 'merge' }, { type: 'keepDraft' }, { type: 'write', text, skip: text === theirs }],
      ];
    }
  }
  return andAgain(
    {
      ...s,
      request: null,
      notice: null,
      save: { kind: 'conflict', theirs },
      conflict: { theirs, base: s.base, server: theirs },
    },
    [{ type: 'settled', ok: false }],
  );
}

/** The server holds `text`; `now` is what the view shows. */
function finish(s: DocState, text: string, now: string, timing: Timing): Step {
  const base: DocState = { ...s, base: text, failures: 0, request: null, fromCache: false };
  const effects: Effect[] = [{ type: 'connection', error: null }, { type: 'saved', text }];
  if (now === text) return andAgain({ ...base, save: { kind: 'saved' } }, [...effects, { type: 'settled', ok: true }]);
  // Typed while the save was under way: that is not saved yet.
  return andAgain({ ...base, save: { kind: 'unsaved' } }, [...effects, { type: 'schedule', ms: timing.autosaveMs }, { type: 'settled', ok: false }]);
}

function polled(s: DocState, server: string | null, now: string): Step {
  const effects: Effect[] = [{ type: 'connection', error: null }];
  // The user may have typed, or a save started, while the read was under way.
  if (s.save.kind !== 'saved' || s.base === null || now !== s.base) return [s, effects];
  const decision = decidePoll(s.base, server);
  if (decision.kind === 'reload') {
    return [
      { ...s, base: decision.theirs, notice: { kind: 'reloaded' } },
      [...effects, { type: 'show', text: decision.theirs, why: 'reload' }, { type: 'saved', text: decision.theirs }],
    ];
  }
  if (decision.kind === 'missing') return [{ ...s, phase: { kind: 'missing' } }, [...effects, { type: 'gone' }]];
  return [s, effects];
}

/**
 * Ends a conflict: the view shows `text` (null: it keeps the editor's own),
 * which is saved through the usual check against what the server holds.
 */
function resolve(s: DocState, text: string | null, dropMine: boolean): Step {
  if (!s.conflict) return startSave(s);
  const next: DocState = { ...s, base: s.conflict.server, conflict: null, failures: 0, save: { kind: 'unsaved' } };
  const effects: Effect[] = [];
  if (text !== null) effects.push({ type: 'show', text, why: 'resolve' });
  effects.push(dropMine ? { type: 'discardDraft' } : { type: 'keepDraft' });
  const [saving, more] = startSave(next);
  return [saving, [...effects, ...more]];
}

/** Offers the first of `candidates` worth offering; drafts holding the server's text are dropped. */
function offerNext(s: DocState, candidates: DraftRecord[], effects: Effect[]): Step {
  const out = [...effects];
  for (let i = 0; i < candidates.length; i++) {
    const decision = decideRestore(candidates[i], s.base);
    if (decision.kind === 'discard') out.push({ type: 'dropDraft', draft: candidates[i] });
    if (decision.kind === 'offer') {
      return [{ ...s, offer: { draft: candidates[i], baseChanged: decision.baseChanged, older: candidates.slice(i + 1) } }, out];
    }
  }
  return [{ ...s, offer: null }, out];
}

/** Lines of `to` that are not in `from` (added or changed), or removed when none were added. */
function changedLines(from: string, to: string): number {
  let added = 0;
  let removed = 0;
  for (const line of lineDiff(from, to)) {
    if (line.kind === 'mine') added++;
    else if (line.kind === 'theirs') removed++;
  }
  return added || removed;
}
