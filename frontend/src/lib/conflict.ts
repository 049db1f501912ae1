/**
 * The conflict check that stands in for entity tags: before a save, the
 * document is read from the server and compared with the version this editor
 * last loaded or saved (the base).
 */
export type SaveDecision =
  /** The server still holds the base: writing loses nobody's work. */
  | { kind: 'write' }
  /** The server already holds exactly what would be written. */
  | { kind: 'in-sync' }
  /** Someone else changed (theirs is a text) or deleted (theirs is null) the document. */
  | { kind: 'conflict'; theirs: string | null };

/**
 * @param base   the content last loaded or saved, or null for a document that
 *               this editor knows not to exist on the server yet
 * @param server the content on the server now, or null when it is missing
 * @param mine   the content about to be written
 */
export function decideSave(base: string | null, server: string | null, mine: string): SaveDecision {
  if (server !== null && server === mine) return { kind: 'in-sync' };
  if (server === base) return { kind: 'write' };
  return { kind: 'conflict', theirs: server };
}

export type PollDecision = { kind: 'none' } | { kind: 'reload'; theirs: string } | { kind: 'missing' };

/** What to do with a clean open document when the server's copy was read again. */
export function decidePoll(base: string, server: string | null): PollDecision {
  if (server === null) return { kind: 'missing' };
  if (server === base) return { kind: 'none' };
  return { kind: 'reload', theirs: server };
}
