/**
 * Runs the reducer of document-machine.ts for one open document: it performs
 * the effects (server requests, the save timer, polling, the view's text, the
 * browser drafts) through the ports it is given and feeds their results back
 * as events. Nothing here touches the DOM; a view subscribes to the state.
 */
import { type Api, ApiError, readOrMissing } from './api';
import type { DraftRecord } from './drafts';
import { errorText } from './rename';
import { type DocEvent, type DocState, type Effect, defaultTiming, initialState, reduce, type ShowReason, type Timing } from './document-machine';

/** What the controller needs of the browser's draft store (a DraftKeeper). */
export interface DraftPort {
  changed(): void;
  saved(text: string): void;
  adopt(draft: DraftRecord): Promise<void>;
  drop(draft: DraftRecord): Promise<void>;
  discard(): Promise<void>;
  flush(): Promise<boolean>;
  dispose(): Promise<boolean>;
}

export interface DocumentPorts {
  api: Api;
  name: string;
  /** The full text the view shows now. */
  text(): string;
  /** Puts `text` into the view as loaded (not as an edit). */
  show(text: string, why: ShowReason): void;
  /** Reads the document when it opens (the server's text, or the browser's copy while it cannot be reached). */
  load?(): Promise<{ content: string; cached: boolean }>;
  /** The drafts of this document that this tab may restore. */
  findDrafts?(): Promise<{ candidates: DraftRecord[]; corrupt: number; elsewhere: number }>;
  /** Made once the controller exists: it reads the text and the base through it. */
  drafts?(controller: DocumentController): DraftPort;
  /** The server confirmed it holds `text`. */
  onSaved?(text: string): void;
  /** The server could not be reached (null once it can again). */
  onConnection?(error: string | null): void;
  /** The document disappeared from the server while it was clean. */
  onGone?(): void;
}

export interface ControllerOptions {
  timing?: Partial<Timing>;
  /** How often a clean document is read again (0: never). */
  pollMs?: number;
  /** The text as loaded already (the controller then does not load it). */
  base?: string | null;
}

export class DocumentController {
  private state: DocState;
  private readonly timing: Timing;
  private readonly listeners = new Set<() => void>();
  private readonly queue: DocEvent[] = [];
  private dispatching = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  /** Callers of save(): each is answered by the end of a save attempt that began after it asked. */
  private waiters: Array<{ skip: number; resolve: (ok: boolean) => void }> = [];
  private polls: Array<() => void> = [];
  private readonly drafts: DraftPort | null;

  constructor(
    private readonly ports: DocumentPorts,
    options: ControllerOptions = {},
  ) {
    this.state = initialState(options.base);
    this.timing = { ...defaultTiming, ...options.timing };
    this.drafts = ports.drafts?.(this) ?? null;
    const pollMs = options.pollMs ?? 3000;
    if (pollMs > 0) this.pollTimer = setInterval(() => this.dispatch({ type: 'pollDue' }), pollMs);
    if (options.base === undefined) this.load();
  }

  readonly getSnapshot = (): DocState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get name(): string {
    return this.ports.name;
  }

  /** The version last loaded from or saved to the server: the base of a merge. */
  get baseText(): string | null {
    return this.state.base;
  }

  /** True while something the user typed is not known to be on the server. */
  get dirty(): boolean {
    return this.state.save.kind !== 'saved';
  }

  dispatch(event: DocEvent): void {
    this.queue.push(event);
    if (this.dispatching) return;
    this.dispatching = true;
    try {
      for (let next = this.queue.shift(); next; next = this.queue.shift()) {
        const before = this.state;
        const [state, effects] = reduce(before, next, this.timing);
        this.state = state;
        for (const effect of effects) this.run(effect);
        if (state !== before) for (const listener of this.listeners) listener();
      }
    } finally {
      this.dispatching = false;
    }
  }

  /** The user changed the text. */
  changed(): void {
    this.dispatch({ type: 'edited' });
  }

  /** Saves at once. Resolves true when the text shown is on the server. */
  saveNow(): Promise<boolean> {
    return this.settle({ type: 'saveRequested' });
  }

  /** Dispatches an event that starts a save (a save request, a resolution) and resolves with that save's outcome. */
  settle(event: DocEvent): Promise<boolean> {
    if (this.state.disposed) return Promise.resolve(!this.dirty);
    return new Promise((resolve) => {
      this.waiters.push({ skip: this.state.request === 'save' ? 1 : 0, resolve });
      this.dispatch(event);
    });
  }

  /** Reads the server's copy and picks up a change made elsewhere, if the document is clean. */
  poll(): Promise<void> {
    this.dispatch({ type: 'pollDue' });
    if (this.state.request !== 'poll') return Promise.resolve();
    return new Promise((resolve) => this.polls.push(resolve));
  }

  /** Saves the editor's text as a new document `copy`; the document here then takes the server's version. */
  async saveCopy(copy: string): Promise<boolean> {
    const mine = this.ports.text();
    try {
      if ((await readOrMissing(this.ports.api, copy)) !== null) throw new Error(`"${copy}" already exists`);
      await this.ports.api.create(copy, mine);
    } catch (err) {
      this.dispatch({ type: 'copyFailed', error: errorText(err) });
      return false;
    }
    this.dispatch({ type: 'copied' });
    return true;
  }

  /** Stores unsaved changes in the browser now. Resolves true when they are kept there. */
  keepLocally(): Promise<boolean> {
    return this.drafts ? this.drafts.flush() : Promise.resolve(false);
  }

  /** Leaving the document: what is unsaved is saved first (unless it waits for the user), then everything stops. */
  close(): void {
    void this.drafts?.dispose();
    if (this.dirty && this.state.save.kind !== 'conflict' && this.state.phase.kind === 'ready') void this.saveNow().finally(() => this.dispose());
    else this.dispose();
  }

  dispose(): void {
    this.dispatch({ type: 'disposed' });
    if (this.pollTimer !== undefined) clearInterval(this.pollTimer);
    this.pollTimer = undefined;
    for (const w of this.waiters.splice(0)) w.resolve(!this.dirty);
    for (const p of this.polls.splice(0)) p();
  }

  private load(): void {
    const { api, name } = this.ports;
    const load = this.ports.load ?? (async () => ({ content: await api.read(name), cached: false }));
    load().then(
      ({ content, cached }) => this.dispatch({ type: 'loaded', text: content, cached }),
      (err: unknown) =>
        this.dispatch({
          type: 'loadFailed',
          error: errorText(err),
          notFound: err instanceof ApiError && err.notFound,
          unreachable: err instanceof ApiError && err.unreachable ? err.message : null,
        }),
    );
  }

  private run(effect: Effect): void {
    const { api, name } = this.ports;
    switch (effect.type) {
      case 'findDrafts':
        this.ports.findDrafts?.().then(
          (found) => this.dispatch({ type: 'draftsFound', ...found }),
          // No local storage: the keeper reports that on its first write.
          () => this.dispatch({ type: 'draftsFound', candidates: [], corrupt: 0, elsewhere: 0 }),
        );
        return;
      case 'dropDraft':
        void this.drafts?.drop(effect.draft);
        return;
      case 'adoptDraft':
        void this.drafts?.adopt(effect.draft);
        return;
      case 'discardDraft':
        void this.drafts?.discard();
        return;
      case 'keepDraft':
        this.drafts?.changed();
        return;
      case 'schedule':
        this.clearTimer();
        this.timer = setTimeout(() => {
          this.timer = undefined;
          this.dispatch({ type: 'saveRequested' });
        }, effect.ms);
        return;
      case 'cancelSchedule':
        this.clearTimer();
        return;
      case 'readText':
        this.dispatch({ type: 'textRead', mine: this.ports.text() });
        return;
      case 'readServer':
        readOrMissing(api, name).then(
          (server) => this.dispatch({ type: 'serverRead', server, mine: effect.mine }),
          (err: unknown) => this.dispatch({ type: 'saveFailed', error: errorText(err) }),
        );
        return;
      case 'write':
        if (effect.skip) {
          this.dispatch({ type: 'written', text: effect.text, now: this.ports.text() });
          return;
        }
        api.write(name, effect.text).then(
          () => this.dispatch({ type: 'written', text: effect.text, now: this.ports.text() }),
          (err: unknown) => this.dispatch({ type: 'saveFailed', error: errorText(err) }),
        );
        return;
      case 'poll':
        readOrMissing(api, name)
          .then(
            (server) => this.dispatch({ type: 'polled', server, now: this.ports.text() }),
            (err: unknown) => this.dispatch({ type: 'pollFailed', error: errorText(err) }),
          )
          .finally(() => {
            for (const p of this.polls.splice(0)) p();
          });
        return;
      case 'show':
        this.ports.show(effect.text, effect.why);
        return;
      case 'saved':
        this.drafts?.saved(effect.text);
        this.ports.onSaved?.(effect.text);
        return;
      case 'settled': {
        const waiting = this.waiters;
        this.waiters = [];
        for (const w of waiting) {
          if (w.skip > 0) this.waiters.push({ ...w, skip: w.skip - 1 });
          else w.resolve(effect.ok);
        }
        return;
      }
      case 'connection':
        this.ports.onConnection?.(effect.error);
        return;
      case 'gone':
        if (this.pollTimer !== undefined) clearInterval(this.pollTimer);
        this.pollTimer = undefined;
        this.ports.onGone?.();
        return;
    }
  }

  private clearTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}
