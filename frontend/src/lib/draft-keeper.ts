/**
 * Keeps the draft of one open document in the browser while the user types:
 * at most `delayMs` behind the last change, one write at a time, and removed
 * only once the server confirmed the save of exactly the stored text.
 *
 * A keystroke only starts a timer; the text is read and stored later, so
 * typing never waits for storage. Where reading the text is costly (a very
 * large document in the rich view), it waits for a pause in the typing
 * instead (at most `maxDelayMs` after the first unstored change), so that the
 * read does not land between two keystrokes. A failing store is reported once
 * through onWarning and the editor carries on without drafts.
 */
import { type DraftRecord, draftId, removeAfterSave } from './drafts';
import type { DraftStore } from './drafts-store';
import { storageError } from './idb';

export interface KeeperOptions {
  delayMs?: number;
  maxDelayMs?: number;
  /** A text read taking longer than this (ms) makes the keeper wait for pauses. */
  costlyMs?: number;
  /** The clock for timing text reads and waits (milliseconds). */
  clock?: () => number;
  now?: () => number;
}

export class DraftKeeper {
  private timer: ReturnType<typeof setTimeout> | undefined;
  /** When the oldest change not yet stored was made (for the longest wait). */
  private pendingSince = 0;
  private lastCost = 0;
  private queue: Promise<unknown> = Promise.resolve();
  /** The record as last stored by this keeper (null: none stored). */
  private stored: DraftRecord | null = null;
  private warned = false;
  private disposed = false;
  readonly id: string;
  private readonly delayMs: number;
  private readonly maxDelayMs: number;
  private readonly costlyMs: number;
  private readonly now: () => number;
  private readonly clock: () => number;

  constructor(
    private readonly store: DraftStore,
    readonly name: string,
    readonly tab: string,
    private readonly getText: () => string,
    private readonly getBase: () => string | null,
    private readonly onWarning: (message: string | null) => void,
    options: KeeperOptions = {},
  ) {
    this.id = draftId(tab, name);
    this.delayMs = options.delayMs ?? 250;
    this.maxDelayMs = options.maxDelayMs ?? 2000;
    this.costlyMs = options.costlyMs ?? 8;
    this.clock = options.clock ?? (() => performance.now());
    this.now = options.now ?? Date.now;
  }

  /** The user changed the document: store it soon. */
  changed(): void {
    if (this.disposed) return;
    const costly = this.lastCost > this.costlyMs;
    if (this.timer !== undefined) {
      if (!costly) return;
      clearTimeout(this.timer);
    } else this.pendingSince = this.clock();
    const wait = costly ? Math.min(this.delayMs, Math.max(0, this.pendingSince + this.maxDelayMs - this.clock())) : this.delayMs;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.write();
    }, wait);
  }

  /** Stores what is pending now. Resolves true when the text shown is kept in the browser. */
  async flush(): Promise<boolean> {
    if (this.timer !== undefined) {
      clearTimeout(this.timer);
      this.timer = undefined;
    }
    return this.write();
  }

  /** The server confirmed that it holds `text`. */
  saved(text: string): void {
    this.enqueue(async () => {
      if (!removeAfterSave(this.stored, text)) return;
      await this.store.remove(this.id);
      this.stored = null;
    });
  }

  /** The user gave up this tab's changes (took the server's version). */
  discard(): Promise<void> {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    return this.enqueue(async () => {
      await this.store.remove(this.id);
      this.stored = null;
    });
  }

  /** Takes over a restored draft (possibly another, closed tab's): stored as this tab's, then the old record goes. */
  adopt(draft: DraftRecord): Promise<void> {
    return this.enqueue(async () => {
      const record: DraftRecord = { ...draft, id: this.id, tab: this.tab, at: this.now() };
      await this.store.put(record);
      this.stored = record;
      if (draft.id !== this.id) await this.store.remove(draft.id);
    });
  }

  /** Removes another record that the user chose to drop. */
  drop(draft: DraftRecord): Promise<void> {
    return this.enqueue(() => this.store.remove(draft.id));
  }

  /** Stores what is pending and stops. The draft stays until its text is on the server. */
  dispose(): Promise<boolean> {
    const last = this.flush();
    this.disposed = true;
    return last;
  }

  private write(): Promise<boolean> {
    if (this.disposed) return Promise.resolve(false);
    return this.enqueue(async () => {
      // Timed (User Timing "inkrove:draft-text") so that benchmarks see what a draft costs the page.
      const started = performance.now();
      const startedAt = this.clock();
      const text = this.getText();
      const base = this.getBase();
      performance.measure?.('inkrove:draft-text', { start: started });
      this.lastCost = this.clock() - startedAt;
      if (text === base) {
        // Back to the text it started from: nothing is unsaved.
        if (this.stored) await this.store.remove(this.id);
        this.stored = null;
        return true;
      }
      if (this.stored && this.stored.text === text && this.stored.base === base) return true;
      const record: DraftRecord = { id: this.id, name: this.name, tab: this.tab, text, base, at: this.now() };
      await this.store.put(record);
      this.stored = record;
      return true;
    }).then((ok) => ok === true);
  }

  /** Runs storage operations one after another; a failure is reported, never thrown at the editor. */
  private enqueue<T>(op: () => Promise<T>): Promise<T | undefined> {
    const next = this.queue.then(op).then(
      (value) => {
        if (this.warned) {
          this.warned = false;
          this.onWarning(null);
        }
        return value;
      },
      (err: unknown) => {
        if (!this.warned) {
          this.warned = true;
          this.onWarning(`Unsaved changes cannot be kept in this browser (${storageError(err)}); they are saved to the server only.`);
        }
        return undefined;
      },
    );
    this.queue = next;
    return next;
  }
}
