/**
 * Drafts: what the user typed and the server has not confirmed yet, kept in
 * the browser per document and per tab, with the server text the edits
 * started from. The decisions here are pure; drafts-store.ts keeps the
 * records and draft-keeper.ts writes them while the user types.
 */
export interface DraftRecord {
  /** `tab` and `name` together: each tab has its own record, so tabs never overwrite each other. */
  id: string;
  name: string;
  tab: string;
  text: string;
  /** The server's text the edits started from; null when the document was not on the server. */
  base: string | null;
  /** When the record was last written (milliseconds since the epoch). */
  at: number;
}

export function draftId(tab: string, name: string): string {
  return `${tab}\n${name}`;
}

/** A stored value as a draft, or null when it is not a well-formed one (it is never applied then). */
export function parseDraft(value: unknown): DraftRecord | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.name !== 'string' || v.name === '' || typeof v.tab !== 'string' || v.tab === '') return null;
  if (typeof v.text !== 'string' || (v.base !== null && typeof v.base !== 'string')) return null;
  if (typeof v.at !== 'number' || !Number.isFinite(v.at) || v.id !== draftId(v.tab, v.name)) return null;
  return { id: v.id, name: v.name, tab: v.tab, text: v.text, base: v.base, at: v.at };
}

export interface DraftChoice {
  /** The newest draft this tab may take over: its own, or one whose tab is gone. */
  draft: DraftRecord | null;
  /** Drafts held by other tabs that are still open. */
  elsewhere: DraftRecord[];
  /** Other drafts left over from closed tabs, older than `draft` (offered after it). */
  older: DraftRecord[];
  /** Stored values that are not drafts: skipped. */
  corrupt: number;
}

/** Sorts the stored records of one document by who may restore them. */
export function chooseDraft(stored: readonly unknown[], myTab: string, liveTabs: ReadonlySet<string>): DraftChoice {
  const choice: DraftChoice = { draft: null, elsewhere: [], older: [], corrupt: 0 };
  const mine: DraftRecord[] = [];
  for (const value of stored) {
    const draft = parseDraft(value);
    if (!draft) choice.corrupt++;
    else if (draft.tab !== myTab && liveTabs.has(draft.tab)) choice.elsewhere.push(draft);
    else mine.push(draft);
  }
  mine.sort((a, b) => b.at - a.at);
  choice.draft = mine[0] ?? null;
  choice.older = mine.slice(1);
  return choice;
}

export type RestoreDecision =
  | { kind: 'none' }
  /** The server already holds the draft's text: the draft is no longer needed. */
  | { kind: 'discard' }
  /** Offer to restore; baseChanged: the server's text moved on since, so saving it goes through the conflict dialog. */
  | { kind: 'offer'; baseChanged: boolean };

/**
 * What to do with a draft when its document is opened.
 * @param server the document's text now (from the server, or the local copy while offline), null when it is missing
 */
export function decideRestore(draft: DraftRecord | null, server: string | null): RestoreDecision {
  if (!draft) return { kind: 'none' };
  if (server !== null && draft.text === server) return { kind: 'discard' };
  return { kind: 'offer', baseChanged: server !== draft.base };
}

/** After the server confirmed `saved`: the stored draft goes only if it holds exactly that text. */
export function removeAfterSave(stored: DraftRecord | null, saved: string): boolean {
  return stored !== null && stored.text === saved;
}

export type SyncDecision = { kind: 'write' } | { kind: 'drop' } | { kind: 'conflict' };

/**
 * A draft of a document that is not open, once the server answers again: the
 * same check as every save (write only over the text the draft started from).
 */
export function decideSync(draft: DraftRecord, server: string | null): SyncDecision {
  if (server !== null && server === draft.text) return { kind: 'drop' };
  if (server === draft.base) return { kind: 'write' };
  return { kind: 'conflict' };
}
