import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState, useSyncExternalStore } from 'react';
import type { Api } from '../lib/api';
import { joinFrontMatter, splitFrontMatter } from '../lib/frontmatter';
import { copyName, displayName } from '../lib/names';
import { errorText } from '../lib/rename';
import { DocumentController } from '../lib/document-controller';
import { type DocState, initialState, type Notice, type SaveState } from '../lib/document-machine';
import { DraftKeeper } from '../lib/draft-keeper';
import { chooseDraft } from '../lib/drafts';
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
import { KnowledgeActions } from './KnowledgeActions';

export type Mode = 'rich' | 'source';

export interface DocumentHandle {
  /** Saves what is unsaved. Resolves true when nothing is left unsaved. */
  flush(): Promise<boolean>;
  /** The full text shown now, or null while nothing is loaded. */
  text(): string | null;
  /** Stores unsaved changes in the browser now. Resolves true when they are kept there. */
  keepLocally(): Promise<boolean>;
  toggleMode(): void;
  /** Shows `text` as an edit of the document and saves it at once, through the usual conflict check. */
  restoreText(text: string): void;
}

const loadEditor = () => import('../editor/markdown-editor');
const loadSource = () => import('../editor/source-view');

/** Documents longer than this get the layout shortcuts for long texts. */
const largeText = 20_000;
/**
 * Documents longer than this open in the source view: the rich view needs
 * seconds to open them and lags when typing (see the benchmark's figures).
 */
const hugeText = 512 * 1024;

/** The state shown before a document's controller exists. */
const before: DocState = initialState();
const noSubscription = () => () => {};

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

/**
 * One open document: the rich and source views around its controller, which
 * owns loading, saving, drafts and conflicts (lib/document-controller.ts).
 * This component shows the controller's state and forwards the user's actions.
 */
export const DocumentPane = forwardRef<DocumentHandle, Props>(function DocumentPane(props, ref) {
  const { api, name } = props;
  const [mode, setMode] = useState<Mode>('rich');
  const [editorReady, setEditorReady] = useState(false);
  const [controls, setControls] = useState<Controls | null>(null);
  const [loadKey, setLoadKey] = useState(0);
  const [createError, setCreateError] = useState<string | null>(null);
  const [controller, setController] = useState<DocumentController | null>(null);
  const doc = useSyncExternalStore(controller?.subscribe ?? noSubscription, controller?.getSnapshot ?? (() => before));

  // The text as last handed to a view; the rich editor's own content is asked for on demand.
  const text = useRef('');
  const frontMatter = useRef('');
  const editor = useRef<MarkdownEditor | null>(null);
  const sourceView = useRef<SourceEditor | null>(null);
  const sourceRoot = useRef<HTMLDivElement | null>(null);
  // The source view once it has started, for the tools that work on it.
  const [sourceTools, setSourceTools] = useState<SourceEditor | null>(null);
  const editorRoot = useRef<HTMLDivElement | null>(null);
  const modeRef = useRef<Mode>('rich');
  // Set while the source view is shown because the document is too large for the rich view.
  const [hugeNote, setHugeNote] = useState<number | null>(null);
  // The controller whose loaded document the view was chosen for.
  const [chosenFor, setChosenFor] = useState<DocumentController | null>(null);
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

  // A document just loaded opens in the view that suits its size: the
  // source view chosen for a large document is not kept for the next one.
  if (controller && doc.phase.kind === 'ready' && chosenFor !== controller) {
    setChosenFor(controller);
    const huge = text.current.length > hugeText;
    const wanted: Mode = huge ? 'source' : hugeNote !== null ? 'rich' : mode;
    modeRef.current = wanted;
    if (wanted !== mode) setMode(wanted);
    setHugeNote(huge && wanted === 'source' ? text.current.length : null);
  }

  // The editor's code loads while the first document does, not after it;
  // a failure shows when the editor is started below.
  useEffect(() => {
    loadEditor().catch(() => {});
  }, []);

  // One controller per opened document: it loads the text and saves it.
  useEffect(() => {
    setCreateError(null);
    const c = new DocumentController({
      api,
      name,
      text: currentText,
      show: showText,
      load: async () => {
        const loaded = await readWithCache(api, name);
        text.current = loaded.content;
        return loaded;
      },
      findDrafts: async () => {
        const choice = chooseDraft(await browserDrafts.forName(name), tabId, await liveTabs());
        return { candidates: choice.draft ? [choice.draft, ...choice.older] : [], corrupt: choice.corrupt, elsewhere: choice.elsewhere.length };
      },
      drafts: (ctl) => new DraftKeeper(browserDrafts, name, tabId, currentText, () => ctl.baseText, (message) => ctl.dispatch({ type: 'draftWarning', message })),
      onSaved: (saved) => {
        void remember(name, saved);
        runningSearchClient()?.updated(name, saved);
      },
      onConnection: (error) => propsRef.current.onConnection(error),
      onGone: () => propsRef.current.onListChanged(),
    });
    setController(c);
    return () => {
      // Leaving with unsaved changes: the App waits for flush() first; this is the last resort.
      c.close();
      propsRef.current.onDirtyChange(false);
    };
  }, [api, name, currentText, showText, loadKey]);

  const controllerRef = useRef(controller);
  controllerRef.current = controller;
  const changed = useCallback(() => {
    clearReveal();
    controllerRef.current?.changed();
  }, []);

  const dirty = doc.save.kind !== 'saved';
  useEffect(() => {
    propsRef.current.onDirtyChange(dirty);
  }, [dirty]);

  const { phase } = doc;
  // The views start once the view for the loaded document is chosen, and only for this document's controller.
  const ready = phase.kind === 'ready' && chosenFor === controller && controller?.name === name;

  // The rich editor lives while the document is ready and in rich mode.
  useEffect(() => {
    if (!ready || mode !== 'rich' || !editorRoot.current) return;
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
        (err) => !cancelled && setCreateError(`The editor could not start: ${errorText(err)}`),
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
  }, [ready, mode, controller, changed, name]);

  // The source view lives while the document is ready and in source mode.
  useEffect(() => {
    if (!ready || mode !== 'source' || !sourceRoot.current) return;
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
      (err) => !cancelled && setCreateError(`The source view could not start: ${errorText(err)}`),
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
  }, [ready, mode, controller, changed]);

  // Scroll to and mark a search hit once the view shows the text.
  const { reveal } = props;
  useEffect(() => {
    if (!reveal || !ready) return;
    if (mode === 'rich' && editorReady && editorRoot.current) revealInRich(editorRoot.current, text.current, reveal.line, reveal.query);
    else if (mode === 'source' && sourceTools) revealInSource(sourceTools, reveal.line, reveal.query);
    return clearReveal;
  }, [reveal, ready, mode, editorReady, sourceTools]);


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
      flush: async () => (controller ? controller.saveNow() : true),
      text: () => (controller && controller.getSnapshot().phase.kind === 'ready' ? currentText() : null),
      keepLocally: async () => (controller ? controller.keepLocally() : false),
      toggleMode,
      restoreText: (restored) => {
        if (!controller) return;
        showText(restored);
        changed();
        void controller.saveNow();
      },
    }),
    [controller, currentText, toggleMode, showText, changed],
  );

  const saveCopy = async () => {
    if (!controller) return;
    const copy = copyName(name, props.taken);
    if (!(await controller.saveCopy(copy))) return;
    props.onListChanged();
    props.onOpen(copy);
  };

  if (createError !== null) {
    return (
      <main className="pane pane-empty">
        <h1>Could not open {displayName(name)}</h1>
        <p className="error-text">{createError}</p>
        <button type="button" onClick={() => setLoadKey((k) => k + 1)}>
          Try again
        </button>
      </main>
    );
  }
  if (phase.kind === 'loading' || !ready && phase.kind === 'ready') {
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
                setCreateError(errorText(err));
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
    <main className="pane" data-drafts={doc.draftsChecked ? 'checked' : 'pending'}>
      <header className="doc-bar">
        <h1 className="doc-title" title={name}>
          {displayName(name)}
        </h1>
        <SaveStatus state={doc.save} onRetry={() => void controller?.saveNow()} />
        <div className="doc-actions">
          <button type="button" onClick={toggleMode} aria-pressed={mode === 'source'} title="Switch view (Ctrl/⌘+/)">
            {mode === 'rich' ? 'Source' : 'Rich text'}
          </button>
          <KnowledgeActions name={name} />
          <button type="button" onClick={props.onRename}>
            Rename
          </button>
          <button type="button" className="danger-text" onClick={props.onDelete}>
            Delete
          </button>
        </div>
      </header>
      {doc.offer && (
        <DraftOffer
          draft={doc.offer.draft}
          baseChanged={doc.offer.baseChanged}
          onRestore={() => controller?.dispatch({ type: 'draftRestored' })}
          onDiscard={() => controller?.dispatch({ type: 'draftDiscarded' })}
        />
      )}
      {doc.elsewhere > 0 && <DraftElsewhere count={doc.elsewhere} />}
      {doc.fromCache && (
        <div className="note" role="status" data-testid="offline-copy">
          The server cannot be reached: this is the copy kept in this browser. Changes are kept here and saved when the server answers.
        </div>
      )}
      {doc.draftWarning && (
        <div className="note warning" role="status">
          {doc.draftWarning}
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
      {doc.notice && doc.save.kind !== 'conflict' && (
        <NoticeBar notice={doc.notice} onDismiss={() => controller?.dispatch({ type: 'noticeDismissed' })} onUndo={() => controller?.dispatch({ type: 'mergeUndone' })} />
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
      {doc.save.kind === 'conflict' && doc.conflict && (
        <ConflictDialog
          name={name}
          theirs={doc.conflict.theirs}
          mine={currentText()}
          base={doc.conflict.base}
          copyError={doc.copyError}
          onCopy={() => void saveCopy()}
          onTheirs={() => controller?.dispatch({ type: 'tookTheirs' })}
          onMine={() => controller?.dispatch({ type: 'keptMine' })}
          onMerged={(merged) => controller?.dispatch({ type: 'keptBoth', text: merged })}
        />
      )}
    </main>
  );
});

function lines(n: number): string {
  return n === 1 ? '1 line' : `${n} lines`;
}

/** The quiet note after the document was replaced or merged with a version changed elsewhere. */
function NoticeBar({ notice, onDismiss, onUndo }: { notice: Notice; onDismiss(): void; onUndo(): void }) {
  return (
    <div className="note" role="status" data-testid={notice.kind === 'merged' ? 'merge-notice' : 'reload-notice'}>
      {notice.kind === 'reloaded'
        ? 'This document was changed elsewhere; the new version is shown.'
        : `This document was also changed elsewhere (${lines(notice.theirsLines)}); your changes (${lines(notice.mineLines)}) were merged with it and saved.`}
      {notice.kind === 'merged' && (
        <button type="button" className="link" onClick={onUndo}>
          Undo
        </button>
      )}
      <button type="button" className="link" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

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
