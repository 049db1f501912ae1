/**
 * The saving side of one open document: autosave after a pause, saving at
 * once on request, the conflict check before every write, retries after a
 * failure, and picking up changes made elsewhere while the document is clean.
 *
 * The session never reports a document as saved unless the server accepted
 * exactly the text that the editor shows.
 */
import { type Api, readOrMissing } from './api';
import { decidePoll, decideSave } from './conflict';
import { errorText } from './rename';

export type SaveState =
  | { kind: 'saved' }
  | { kind: 'unsaved' }
  | { kind: 'saving' }
  | { kind: 'failed'; error: string }
  /** theirs: the server's version, or null when the document was deleted there. */
  | { kind: 'conflict'; theirs: string | null };

export interface SessionEvents {
  onState(state: SaveState): void;
  /** The server holds another version and this one had no unsaved changes: show it. */
  onReload(theirs: string): void;
  /** The document disappeared from the server while it was clean. */
  onMissing(): void;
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

export class DocumentSession {
  private state: SaveState = { kind: 'saved' };
  private base: string | null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private running: Promise<boolean> | null = null;
  private failures = 0;
  private disposed = false;
  private readonly autosaveMs: number;
  private readonly retryMs: (attempt: number) => number;

  /**
   * @param base    the content as loaded from the server (null: not there yet)
   * @param getText the full text that the editor shows now
   */
  constructor(
    private readonly api: Api,
    readonly name: string,
    base: string | null,
    private readonly getText: () => string,
    private readonly events: SessionEvents,
    options: SessionOptions = {},
  ) {
    this.base = base;
    this.autosaveMs = options.autosaveMs ?? 1000;
    this.retryMs = options.retryMs ?? ((n) => Math.min(30000, 1000 * 2 ** n));
    const pollMs = options.pollMs ?? 3000;
    if (pollMs > 0) this.pollTimer = setInterval(() => void this.poll(), pollMs);
  }

  get current(): SaveState {
    return this.state;
  }

  /** The version last loaded from or saved to the server: the base of a merge. */
  get baseText(): string | null {
    return this.base;
  }

  /**
   * The editor now shows a restored draft that started from `base`: it is
   * unsaved, and its save goes through the conflict check against that base.
   */
  restore(base: string | null): void {
    if (this.disposed) return;
    this.base = base;
    this.failures = 0;
    if (this.state.kind === 'conflict') this.setState({ kind: 'unsaved' });
    this.changed();
  }

  /**
   * The editor now shows a merge of mine with `theirs`: theirs becomes the
   * base, and the merged text is saved through the usual conflict check.
   */
  merged(theirs: string): Promise<boolean> {
    this.base = theirs;
    this.failures = 0;
    this.clearTimer();
    this.setState({ kind: 'unsaved' });
    return this.save(false);
  }

  /** True while something the user typed is not known to be on the server. */
  get dirty(): boolean {
    return this.state.kind !== 'saved';
  }

  /** The user changed the document. */
  changed(): void {
    if (this.disposed || this.state.kind === 'conflict') return;
    // Only a change of state is announced: typing must not re-render anything.
    if (this.state.kind === 'saved') this.setState({ kind: 'unsaved' });
    this.schedule(this.autosaveMs);
  }

  /** Saves at once. Resolves true when the text shown is on the server. */
  saveNow(): Promise<boolean> {
    return this.save(false);
  }

  /** Keep mine: write this version over whatever the server holds. */
  overwrite(): Promise<boolean> {
    return this.save(true);
  }

  /** Take theirs: the caller shows `theirs`; it becomes the base. */
  acceptTheirs(theirs: string): void {
    this.base = theirs;
    this.failures = 0;
    this.clearTimer();
    this.setState({ kind: 'saved' });
  }

  /** Reads the server's copy and picks up a change made elsewhere, if the document is clean. */
  async poll(): Promise<void> {
    if (this.disposed || this.running || this.state.kind !== 'saved' || this.base === null) return;
    let server: string | null;
    try {
      server = await readOrMissing(this.api, this.name);
      this.events.onConnection?.(null);
    } catch (err) {
      this.events.onConnection?.(errorText(err));
      return;
    }
    // The user may have typed, or a save started, while the read was under way.
    if (this.disposed || this.running || this.state.kind !== 'saved' || this.getText() !== this.base) return;
    const decision = decidePoll(this.base, server);
    if (decision.kind === 'reload') {
      this.base = decision.theirs;
      this.events.onReload(decision.theirs);
    } else if (decision.kind === 'missing') {
      this.dispose();
      this.events.onMissing();
    }
  }

  dispose(): void {
    this.disposed = true;
    this.clearTimer();
    if (this.pollTimer !== undefined) clearInterval(this.pollTimer);
  }

  private save(force: boolean): Promise<boolean> {
    if (this.disposed) return Promise.resolve(!this.dirty);
    if (this.running) {
      return this.running.then(() => this.save(force));
    }
    this.clearTimer();
    this.running = this.write(force).finally(() => {
      this.running = null;
    });
    return this.running;
  }

  private async write(force: boolean): Promise<boolean> {
    if (!force && this.state.kind === 'conflict') return false;
    const text = this.getText();
    if (text === this.base) {
      this.failures = 0;
      this.setState({ kind: 'saved' });
      this.events.onSaved?.(text);
      return true;
    }
    this.setState({ kind: 'saving' });
    try {
      if (!force) {
        const decision = decideSave(this.base, await readOrMissing(this.api, this.name), text);
        if (decision.kind === 'conflict') {
          this.setState({ kind: 'conflict', theirs: decision.theirs });
          return false;
        }
        if (decision.kind === 'write') await this.api.write(this.name, text);
      } else {
        await this.api.write(this.name, text);
      }
      this.base = text;
      this.failures = 0;
      this.events.onConnection?.(null);
      this.events.onSaved?.(text);
    } catch (err) {
      this.failures++;
      this.setState({ kind: 'failed', error: errorText(err) });
      this.schedule(this.retryMs(this.failures), force);
      return false;
    }
    if (this.getText() === this.base) {
      this.setState({ kind: 'saved' });
      return true;
    }
    // Typed while the save was under way: that is not saved yet.
    this.setState({ kind: 'unsaved' });
    this.schedule(this.autosaveMs);
    return false;
  }

  private schedule(ms: number, force = false): void {
    if (this.disposed) return;
    this.clearTimer();
    this.timer = setTimeout(() => void this.save(force), ms);
  }

  private clearTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private setState(state: SaveState): void {
    this.state = state;
    if (!this.disposed) this.events.onState(state);
  }
}
