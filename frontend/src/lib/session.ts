/**
 * The saving side of one open document, for callers that load the text
 * themselves: a DocumentController started on a text already loaded, with
 * its events as callbacks. The session never reports a document as saved
 * unless the server accepted exactly the text that the editor shows.
 */
import type { Api } from './api';
import { DocumentController } from './document-controller';
import type { SaveState } from './document-machine';

export type { SaveState } from './document-machine';

export interface SessionEvents {
  onState(state: SaveState): void;
  /** The server holds another version and this one had no unsaved changes: show it. */
  onReload(theirs: string): void;
  /** The document disappeared from the server while it was clean. */
  onMissing(): void;
  /** The editor is to show this text (a merge, a resolution), as loaded. */
  onShow?(text: string): void;
  /** A background check could not reach the server (null once it can again). */
  onConnection?(error: string | null): void;
  /** The server confirmed that it holds `text` (written now, or found there already). */
  onSaved?(text: string): void;
}

export interface SessionOptions {
  autosaveMs?: number;
  pollMs?: number;
  /** Delay before the n-th retry (n from 1) after a failed save. */
  retryMs?: (attempt: number) => number;
}

export class DocumentSession extends DocumentController {
  /**
   * @param base    the content as loaded from the server (null: not there yet)
   * @param getText the full text that the editor shows now
   */
  constructor(api: Api, name: string, base: string | null, getText: () => string, events: SessionEvents, options: SessionOptions = {}) {
    super(
      {
        api,
        name,
        text: getText,
        show: (text, why) => (why === 'reload' ? events.onReload(text) : events.onShow?.(text)),
        onSaved: events.onSaved,
        onConnection: events.onConnection,
        onGone: events.onMissing,
      },
      {
        base,
        pollMs: options.pollMs,
        timing: { ...(options.autosaveMs !== undefined && { autosaveMs: options.autosaveMs }), ...(options.retryMs && { retryMs: options.retryMs }) },
      },
    );
    let last = this.getSnapshot().save;
    this.subscribe(() => {
      const now = this.getSnapshot().save;
      if (now !== last) events.onState(now);
      last = now;
    });
  }

  get current(): SaveState {
    return this.getSnapshot().save;
  }

  /** The editor now shows a restored draft that started from `base`: saved through the conflict check against it. */
  restore(base: string | null): void {
    this.dispatch({ type: 'restored', base });
  }

  /** The editor now shows a merge of mine with `theirs`, the server's version in the conflict: saved against it. */
  merged(theirs: string): Promise<boolean> {
    if (this.getSnapshot().conflict?.server !== theirs) return Promise.resolve(false);
    return this.settle({ type: 'keptMine' });
  }

  /** Keep mine: this version is saved over the server's version seen in the conflict. */
  overwrite(): Promise<boolean> {
    return this.settle({ type: 'keptMine' });
  }

  /** Take theirs: the editor shows the server's version (through onShow). */
  acceptTheirs(theirs: string): void {
    if (this.getSnapshot().conflict?.theirs !== theirs) return;
    this.dispatch({ type: 'tookTheirs' });
  }
}
