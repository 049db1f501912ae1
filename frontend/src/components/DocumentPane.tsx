import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState } from 'react';
import { type Api, ApiError, readOrMissing } from '../lib/api';
import { joinFrontMatter, splitFrontMatter } from '../lib/frontmatter';
import { copyName, displayName } from '../lib/names';
import { errorText } from '../lib/rename';
import { DocumentSession, type SaveState } from '../lib/session';
import { DraftKeeper } from '../lib/draft-keeper';
import { chooseDraft, decideRestore, type DraftRecord } from '../lib/drafts';
import { browserDrafts } from '../lib/drafts-store';
import { readWithCache, remember } from '../lib/doc-cache';
import { liveTabs, tabId } from '../lib/tabs';
import { DraftElsewhere, DraftOffer } from './DraftNotes';
import { runningSearchClient } from '../lib/search-client';
import { clearReveal, revealInRich, revealInSource } from '../lib/reveal';
import type { Controls, MarkdownEditor } from '../editor/markdown-editor';
import type { SourceEditor } from '../editor/source-view';
import { ConflictDialog } from './ConflictDialog';
import { DocumentTools } from './DocumentTools';

export type Mode = 'rich' | 'source';

export interface DocumentHandle {
  /** Saves what is unsaved. Resolves true when nothing is left unsaved. */
  flush(): Promise<boolean>;
  /** The full text shown now, or null while nothing is loaded. */
  text(): string | null;
  /** Stores unsaved changes in the browser now. Resolves true when they are kept there. */
  keepLocally(): Promise<boolean>;
  toggleMode(): void;
}

type Phase = { kind: 'loading' } | { kind: 'missing' } | { kind: 'error'; error: string } | { kind: 'ready'; loadedAt: number };

const loadEditor = () => import('../editor/markdown-editor');
const loadSource = () => import('../editor/source-view');

/** Documents longer than this get the layout shortcuts for long texts. */
const largeText = 20_000;
/**
 * Documents longer than this open in the source view: the rich view needs
 * seconds to open them and lags when typing (see the benchmark's figures).
 */
const hugeText = 512 * 1024;

interface Props {
  api: Api;
  name: string;
  taken: ReadonlySet<string>;
  onRename(): void;
  onDelete(): void;
  onOpen(name: string): void;
  onListChanged(): void;
  onConnection(error: string | null): void;
  onDirtyChange(dirty: boolean): void;
  /** Put the cursor into the text once it can be edited (a document just created). */
  focusOnReady?: boolean;
  /** A search hit to scroll to and mark (seq changes for each new one). */
  reveal?: { line: number; query: string; seq: number };
}

/** One open document: loading it, the rich and source views, saving and conflicts. */
export const DocumentPane = forwardRef<DocumentHandle, Props>(function DocumentPane(props, ref) {
  const { api, name } = props;
  const [phase, setPhase] = useState<Phase>({ kind: 'loading' });
  const [mode, setMode] = useState<Mode>('rich');
  const [save, setSave] = useState<SaveState>({ kind: 'saved' });
  const [editorReady, setEditorReady] = useState(false);
  const [controls, setControls] = useState<Controls | null>(null);
  const [copyError, setCopyError] = useState<string | null>(null);
  const [reloadNote, setReloadNote] = useState(false);
  const [loadKey, setLoadKey] = useState(0);
  const [offer, setOffer] = useState<{ draft: DraftRecord; baseChanged: boolean; older: DraftRecord[] } | null>(null);
  const [elsewhere, setElsewhere] = useState(0);
  const [draftWarning, setDraftWarning] = useState<string | null>(null);
  const [fromCache, setFromCache] = useState(false);

  // The text as last handed to a view; the rich editor's own content is asked for on demand.
  const text = useRef('');
  const frontMatter = useRef('');
  const editor = useRef<MarkdownEditor | null>(null);
  const sourceView = useRef<SourceEditor | null>(null);
  const sourceRoot = useRef<HTMLDivElement | null>(null);
  // The source view once it has started, for the tools that work on it.
  const [sourceTools, setSourceTools] = useState<SourceEditor | null>(null);
  const editorRoot = useRef<HTMLDivElement | null>(null);
  const session = useRef<DocumentSession | null>(null);
  const keeper = useRef<DraftKeeper | null>(null);
  const modeRef = useRef<Mode>('rich');
  // Set while the source view is shown because the document is too large for the rich view.
  const [hugeNote, setHugeNote] = useState<number | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  // The source view's text is read only when needed (it can be a megabyte),
  // and only after the user typed there.
  const sourceEdited = useRef(false);
  // Switching views from the keyboard keeps the focus in the text, and the
  // caret's place (an offset into the whole text) goes to the other view.
  const focusNextView = useRef(false);
  const caretNextView = useRef<number | null>(null);

  const currentText = useCallback((): string => {
    if (modeRef.current === 'rich' && editor.current) {
      return joinFrontMatter({ frontMatter: frontMatter.current, body: editor.current.getBody() });
    }
    if (modeRef.current === 'source' && sourceView.current && sourceEdited.current) return sourceView.current.document();
    return text.current;
  }, []);

  const showText = useCallback((next: string) => {
    text.current = next;
    sourceEdited.current = false;
    if (modeRef.current === 'rich' && editor.current) {
      const split = splitFrontMatter(next);
      frontMatter.current = split.frontMatter;
      editor.current.load(split.body);
    } else if (sourceView.current) {
      sourceView.current.load(next);
    }
  }, []);

  // The editor's code loads while the first document does, not after it;
  // a failure shows when the editor is started below.
  useEffect(() => {
    loadEditor().catch(() => {});
  }, []);

  // Load the document and start its session.
  useEffect(() => {
    let cancelled = false;
    setPhase({ kind: 'loading' });
    setSave({ kind: 'saved' });
    setOffer(null);
    readWithCache(api, name).then(
      ({ content, cached }) => {
        if (cancelled) return;
        text.current = content;
        setFromCache(cached);
        if (cached) propsRef.current.onConnection('Cannot reach the server');
        const s = new DocumentSession(api, name, content, currentText, {
          onState: (state) => {
            setSave(state);
            propsRef.current.onDirtyChange(state.kind !== 'saved');
          },
          onReload: (theirs) => {
            showText(theirs);
            setReloadNote(true);
          },
          onMissing: () => {
            session.current = null;
            setPhase({ kind: 'missing' });
            propsRef.current.onListChanged();
          },
          onConnection: (error) => {
            if (error === null) setFromCache(false);
            propsRef.current.onConnection(error);
          },
          onSaved: (saved) => {
            k.saved(saved);
            void remember(name, saved);
            runningSearchClient()?.updated(name, saved);
          },
        });
        const k = new DraftKeeper(browserDrafts, name, tabId, currentText, () => s.baseText, setDraftWarning);
        session.current = s;
        keeper.current = k;
        const huge = content.length > hugeText;
        // The source view chosen for a large document is not kept for the next one.
        const wanted: Mode = huge ? 'source' : hugeNote !== null ? 'rich' : modeRef.current;
        if (wanted !== modeRef.current) {
          modeRef.current = wanted;
          setMode(wanted);
        }
        setHugeNote(huge && modeRef.current === 'source' ? content.length : null);
        setPhase({ kind: 'ready', loadedAt: Date.now() });
        void offerDraft(name, content, () => cancelled);
      },
      (err) => {
        if (cancelled) return;
        if (err instanceof ApiError && err.notFound) setPhase({ kind: 'missing' });
        else setPhase({ kind: 'error', error: errorText(err) });
        if (err instanceof ApiError) propsRef.current.onConnection(err.unreachable ? err.message : null);
      },
    );
    return () => {
      cancelled = true;
      const s = session.current;
      session.current = null;
      void keeper.current?.dispose();
      keeper.current = null;
      // Leaving with unsaved changes: the App waits for flush() first; this is the last resort.
      if (s?.dirty && s.current.kind !== 'conflict') void s.saveNow().finally(() => s.dispose());
      else s?.dispose();
      propsRef.current.onDirtyChange(false);
    };
  }, [api, name, currentText, showText, loadKey]);

  // The rich editor lives while the document is ready and in rich mode.
  useEffect(() => {
    if (phase.kind !== 'ready' || mode !== 'rich' || !editorRoot.current) return;
    let cancelled = false;
    let instance: MarkdownEditor | null = null;
    const root = editorRoot.current;
    setEditorReady(false);
    setControls(null);
    const split = splitFrontMatter(text.current);
    frontMatter.current = split.frontMatter;
    loadEditor()
      .then(async ({ createMarkdownEditor, controlsFor }) => {
        const created = await createMarkdownEditor(root, split.body, changed, name);
        return { created, controls: controlsFor(created.view) };
      })
      .then(
        ({ created, controls: made }) => {
          if (cancelled) {
            created.destroy();
            return;
          }
          instance = created;
          editor.current = created;
          setControls(made);
          const caret = caretNextView.current;
          caretNextView.current = null;
          if (caret !== null) created.placeCaret(Math.max(0, caret - frontMatter.current.length));
          if (propsRef.current.focusOnReady || focusNextView.current) created.focus();
          focusNextView.current = false;
          setEditorReady(true);
        },
        (err) => !cancelled && setPhase({ kind: 'error', error: `The editor could not start: ${errorText(err)}` }),
      );
    return () => {
      cancelled = true;
      if (instance) {
        // Keep what the editor shows for the next view.
        text.current = joinFrontMatter({ frontMatter: frontMatter.current, body: instance.getBody() });
        instance.destroy();
      }
      if (editor.current === instance) editor.current = null;
      setControls(null);
      root.replaceChildren();
    };
  }, [phase, mode]);

  // The source view lives while the document is ready and in source mode.
  useEffect(() => {
    if (phase.kind !== 'ready' || mode !== 'source' || !sourceRoot.current) return;
    let cancelled = false;
    let instance: SourceEditor | null = null;
    const root = sourceRoot.current;
    loadSource().then(
      ({ createSourceEditor }) => {
        if (cancelled) return;
        const made = createSourceEditor(root, text.current, 'Markdown source');
        made.onChange(() => {
          sourceEdited.current = true;
          changed();
        });
        instance = made;
        sourceView.current = made;
        setSourceTools(made);
        const caret = caretNextView.current;
        caretNextView.current = null;
        if (caret !== null) made.placeCaret(caret);
        if (focusNextView.current) made.focus();
        focusNextView.current = false;
      },
      (err) => !cancelled && setPhase({ kind: 'error', error: `The source view could not start: ${errorText(err)}` }),
    );
    return () => {
      cancelled = true;
      if (instance) {
        // Keep what the view shows for the next one.
        if (sourceEdited.current) text.current = instance.document();
        sourceEdited.current = false;
        instance.destroy();
      }
      if (sourceView.current === instance) sourceView.current = null;
      setSourceTools(null);
      root.replaceChildren();
    };
  }, [phase, mode]); // eslint-disable-line react-hooks/exhaustive-deps

  /** Offers the newest draft of this document that this tab may take over. */
  const offerDraft = async (doc: string, server: string, stale: () => boolean) => {
    let stored: unknown[];
    try {
      stored = await browserDrafts.forName(doc);
    } catch {
      return; // No local storage: the keeper reports that on its first write.
    }
    const choice = chooseDraft(stored, tabId, await liveTabs());
    if (stale()) return;
    if (choice.corrupt > 0) setDraftWarning(`A damaged draft of this document in the browser storage was skipped.`);
    setElsewhere(choice.elsewhere.length);
    const candidates = choice.draft ? [choice.draft, ...choice.older] : [];
    nextOffer(candidates, server);
  };

  const nextOffer = (candidates: DraftRecord[], server: string) => {
    for (let i = 0; i < candidates.length; i++) {
      const decision = decideRestore(candidates[i], server);
      if (decision.kind === 'discard') void keeper.current?.drop(candidates[i]);
      if (decision.kind === 'offer') {
        setOffer({ draft: candidates[i], baseChanged: decision.baseChanged, older: candidates.slice(i + 1) });
        return;
      }
    }
    setOffer(null);
  };

  // Scroll to and mark a search hit once the view shows the text.
  const { reveal } = props;
  useEffect(() => {
    if (!reveal || phase.kind !== 'ready') return;
    if (mode === 'rich' && editorReady && editorRoot.current) revealInRich(editorRoot.current, text.current, reveal.line, reveal.query);
    else if (mode === 'source' && sourceTools) revealInSource(sourceTools, reveal.line, reveal.query);
    return clearReveal;
  }, [reveal, phase, mode, editorReady, sourceTools]);

  const changed = useCallback(() => {
    clearReveal();
    session.current?.changed();
    keeper.current?.changed();
  }, []);

  const restoreDraft = (draft: DraftRecord) => {
    const s = session.current;
    if (!s) return;
    setOffer(null);
    showText(draft.text);
    void keeper.current?.adopt(draft);
    s.restore(draft.base);
  };

  const toggleMode = useCallback(() => {
    focusNextView.current = !!document.activeElement?.closest('.doc-body');
    caretNextView.current =
      modeRef.current === 'rich' ? (editor.current ? frontMatter.current.length + editor.current.caretOffset() : null) : (sourceView.current?.caretOffset() ?? null);
    text.current = currentText();
    sourceEdited.current = false;
    const next: Mode = modeRef.current === 'rich' ? 'source' : 'rich';
    modeRef.current = next;
    setMode(next);
  }, [currentText]);

  useImperativeHandle(
    ref,
    () => ({
      flush: async () => {
        const s = session.current;
        if (!s) return true;
        return s.saveNow();
      },
      text: () => (session.current ? currentText() : null),
      keepLocally: async () => (keeper.current ? keeper.current.flush() : false),
      toggleMode,
    }),
    [currentText, toggleMode],
  );

  const resolve = async (choice: 'mine' | 'theirs' | 'copy') => {
    const s = session.current;
    if (!s || save.kind !== 'conflict') return;
    const theirs = save.theirs;
    if (choice === 'mine') {
      await s.overwrite();
      return;
    }
    if (choice === 'copy') {
      const mine = currentText();
      const copy = copyName(name, props.taken);
      try {
        if ((await readOrMissing(api, copy)) !== null) throw new Error(`"${copy}" already exists`);
        await api.create(copy, mine);
      } catch (err) {
        setCopyError(errorText(err));
        return;
      }
      setCopyError(null);
      void keeper.current?.discard();
      if (theirs !== null) {
        s.acceptTheirs(theirs);
        showText(theirs);
      } else {
        // The original is gone and mine is safe in the copy: nothing is left to save here.
        s.dispose();
        session.current = null;
        props.onDirtyChange(false);
      }
      props.onListChanged();
      props.onOpen(copy);
      return;
    }
    void keeper.current?.discard();
    if (theirs === null) {
      // Discard mine: the document stays deleted.
      s.dispose();
      session.current = null;
      props.onDirtyChange(false);
      setPhase({ kind: 'missing' });
      return;
    }
    s.acceptTheirs(theirs);
    showText(theirs);
  };

  if (phase.kind === 'loading') {
    return (
      <main className="pane pane-empty" aria-busy="true">
        <p className="muted">Loading {displayName(name)}…</p>
      </main>
    );
  }
  if (phase.kind === 'missing') {
    return (
      <main className="pane pane-empty">
        <h1>Document not found</h1>
        <p>
          There is no document named <strong>{name}</strong>. It may have been renamed or deleted.
        </p>
        <div className="row">
          <button
            type="button"
            className="primary"
            onClick={async () => {
              try {
                await api.create(name, '');
                props.onListChanged();
                setLoadKey((k) => k + 1);
              } catch (err) {
                setPhase({ kind: 'error', error: errorText(err) });
              }
            }}
          >
            Create it
          </button>
          <a className="button" href="#/">
            Close
          </a>
        </div>
      </main>
    );
  }
  if (phase.kind === 'error') {
    return (
      <main className="pane pane-empty">
        <h1>Could not open {displayName(name)}</h1>
        <p className="error-text">{phase.error}</p>
        <button type="button" onClick={() => setLoadKey((k) => k + 1)}>
          Try again
        </button>
      </main>
    );
  }

  return (
    <main className="pane">
      <header className="doc-bar">
        <h1 className="doc-title" title={name}>
          {displayName(name)}
        </h1>
        <SaveStatus state={save} onRetry={() => void session.current?.saveNow()} />
        <div className="doc-actions">
          <button type="button" onClick={toggleMode} aria-pressed={mode === 'source'} title="Switch view (Ctrl/⌘+/)">
            {mode === 'rich' ? 'Source' : 'Rich text'}
          </button>
          <button type="button" onClick={props.onRename}>
            Rename
          </button>
          <button type="button" className="danger-text" onClick={props.onDelete}>
            Delete
          </button>
        </div>
      </header>
      {offer && (
        <DraftOffer
          draft={offer.draft}
          baseChanged={offer.baseChanged}
          onRestore={() => restoreDraft(offer.draft)}
          onDiscard={() => {
            void keeper.current?.drop(offer.draft);
            nextOffer(offer.older, session.current?.baseText ?? text.current);
          }}
        />
      )}
      {elsewhere > 0 && <DraftElsewhere count={elsewhere} />}
      {fromCache && (
        <div className="note" role="status" data-testid="offline-copy">
          The server cannot be reached: this is the copy kept in this browser. Changes are kept here and saved when the server answers.
        </div>
      )}
      {draftWarning && (
        <div className="note warning" role="status">
          {draftWarning}
        </div>
      )}
      {hugeNote !== null && mode === 'source' && (
        <div className="note" role="status">
          This document is large ({(hugeNote / (1024 * 1024)).toFixed(1)} MB), so it opened in the Markdown source view, which opens at once: the rich view takes a few seconds to open it. Typing in the rich view is slower than in a shorter document.
          <button type="button" className="link" onClick={toggleMode}>
            Open in the rich view
          </button>
        </div>
      )}
      {reloadNote && (
        <div className="note" role="status">
          This document was changed elsewhere; the new version is shown.
          <button type="button" className="link" onClick={() => setReloadNote(false)}>
            Dismiss
          </button>
        </div>
      )}
      <DocumentTools controls={controls} mode={mode} source={sourceTools} name={name}>
      <div className="doc-body">
        {mode === 'rich' ? (
          <>
            {splitFrontMatter(text.current).frontMatter !== '' && (
              <p className="muted small front-matter-note">The front matter at the top is kept as it is; it can be edited in the source view.</p>
            )}
            {!editorReady && <p className="muted editor-loading">Starting the editor…</p>}
            <div ref={editorRoot} className={text.current.length > largeText ? 'rich large' : 'rich'} />
          </>
        ) : (
          <div ref={sourceRoot} className="source" />
        )}
      </div>
      </DocumentTools>
      {save.kind === 'conflict' && (
        <ConflictDialog
          name={name}
          theirs={save.theirs}
          mine={currentText()}
          base={session.current?.baseText ?? null}
          copyError={copyError}
          onCopy={() => void resolve('copy')}
          onTheirs={() => void resolve('theirs')}
          onMine={() => void resolve('mine')}
          onMerged={(merged) => {
            const s = session.current;
            if (!s || save.kind !== 'conflict' || save.theirs === null) return;
            showText(merged);
            keeper.current?.changed();
            void s.merged(save.theirs);
          }}
        />
      )}
    </main>
  );
});

function SaveStatus({ state, onRetry }: { state: SaveState; onRetry: () => void }) {
  const label =
    state.kind === 'saved'
      ? 'Saved'
      : state.kind === 'unsaved'
        ? 'Unsaved changes'
        : state.kind === 'saving'
          ? 'Saving…'
          : state.kind === 'failed'
            ? `Save failed: ${state.error}`
            : 'Not saved: changed elsewhere';
  return (
    <div className={`save-status ${state.kind}`} role="status" aria-live="polite" data-testid="save-status" data-state={state.kind}>
      <span className="dot" aria-hidden="true" />
      <span className="save-text">{label}</span>
      {state.kind === 'failed' && (
        <button type="button" className="link" onClick={onRetry}>
          Retry now
        </button>
      )}
    </div>
  );
}
