import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { type Api, ApiError } from './lib/api';
import { documentName, displayName, hashForName, nameFromHash } from './lib/names';
import { errorText, renameDocument } from './lib/rename';
import { applyTheme, storedTheme, systemTheme, type Theme } from './lib/theme';
import { AttachmentsView } from './components/AttachmentsView';
import { ConfirmDialog, NameDialog } from './components/Dialog';
import { DocumentPane, type DocumentHandle } from './components/DocumentPane';
import { HelpDialog, QuickSwitcher } from './components/Finders';
import { shortcutOf, type ShortcutId } from './lib/keymap';
import { type Reveal, SearchDialog } from './components/SearchPanel';
import { runningSearchClient, searchClient } from './lib/search-client';
import { Sidebar } from './components/Sidebar';
import { PendingDrafts } from './components/PendingDrafts';
import { cachedNames, forget } from './lib/doc-cache';
import { browserDrafts } from './lib/drafts-store';
import { syncDrafts } from './lib/draft-sync';
import { tabId } from './lib/tabs';
import { AppActionsContext, type AppActions } from './components/AppActions';
import type { KnowledgeModal } from './components/KnowledgeModals';
import { useLoaded } from './components/useLoaded';
import type { TrashEntry } from './lib/history-store';

// Templates, daily notes, tags, history and deleted documents load when first used.
const loadKnowledgeModals = () => import('./components/KnowledgeModals');
const loadDailyBar = () => import('./components/DailyBar');
const knowledge = () => import('./lib/knowledge-actions');
const isDaily = (name: string) => /^\d{4}-\d{2}-\d{2}\.md$/.test(name);

type Modal = 'new' | 'rename' | 'delete' | 'switcher' | 'search' | 'help' | 'attachments' | KnowledgeModal | null;

const listRefreshMs = 15000;

export function App({ api }: { api: Api }) {
  const [files, setFiles] = useState<string[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [connection, setConnection] = useState<string | null>(null);
  const [open, setOpen] = useState<string | null>(() => nameFromHash(window.location.hash));
  const [modal, setModal] = useState<Modal>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [sidebarOpen, setSidebarOpen] = useState(false);
  const [theme, setTheme] = useState<Theme>(() => storedTheme() ?? systemTheme());
  const doc = useRef<DocumentHandle>(null);
  const dirty = useRef(false);
  const openRef = useRef(open);
  openRef.current = open;
  const connectionRef = useRef(connection);
  connectionRef.current = connection;
  // A note that belongs to the document being opened; switching documents clears every other note.
  const noteForNext = useRef<string | null>(null);
  // The document just created by the user: its text gets the cursor.
  const [created, setCreated] = useState<string | null>(null);
  // A search hit to show in the document it opens.
  const [reveal, setReveal] = useState<(Reveal & { name: string; seq: number }) | null>(null);
  // The tag whose documents the tags view lists when it opens.
  const [tagChoice, setTagChoice] = useState<string | undefined>(undefined);
  // The document just deleted, which the notice offers to bring back.
  const [undoDelete, setUndoDelete] = useState<string | null>(null);

  const loadFiles = useCallback(async () => {
    try {
      const names = await api.list();
      const wasOffline = connectionRef.current !== null;
      setFiles(names);
      setListError(null);
      setConnection(null);
      // The server answers again: the open document's changes go out now (through the conflict check).
      if (wasOffline && dirty.current) void doc.current?.flush();
      // Back online (or just started): save what this tab kept while the server was away.
      void syncDrafts(api, browserDrafts, tabId, openRef.current).catch(() => {});
    } catch (err) {
      setListError(errorText(err));
      if (err instanceof ApiError && err.unreachable) {
        setConnection(err.message);
        // Offline: the documents kept in this browser can still be opened.
        const kept = await cachedNames().catch(() => []);
        setFiles((known) => known ?? (kept.length ? kept : null));
      }
    }
  }, [api]);

  useEffect(() => {
    // The search index is loaded and refreshed in a worker, right after the first screen.
    const start = setTimeout(() => searchClient(), 0);
    return () => clearTimeout(start);
  }, []);

  // While the server cannot be reached, ask again every few seconds.
  const offline = connection !== null;
  useEffect(() => {
    if (!offline) return;
    const timer = setInterval(() => void loadFiles(), 3000);
    return () => clearInterval(timer);
  }, [offline, loadFiles]);

  useEffect(() => {
    void loadFiles();
    const timer = setInterval(() => document.visibilityState === 'visible' && void loadFiles(), listRefreshMs);
    const onFocus = () => void loadFiles();
    window.addEventListener('focus', onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [loadFiles]);

  // The open document follows the URL fragment; unsaved work is saved before switching.
  useEffect(() => {
    const onHash = async () => {
      const target = nameFromHash(window.location.hash);
      if (target === openRef.current) return;
      // While the server is away, leaving is safe once the changes are kept in the browser.
      if (doc.current && dirty.current && !(await doc.current.flush()) && !(connectionRef.current && (await doc.current.keepLocally()))) {
        const here = openRef.current;
        window.history.replaceState(null, '', here ? hashForName(here) : '#/');
        setNotice('Your changes could not be saved yet, so the document stays open. See the save status next to its title.');
        return;
      }
      setNotice(noteForNext.current);
      noteForNext.current = null;
      setOpen(target);
    };
    const listener = () => void onHash();
    window.addEventListener('hashchange', listener);
    return () => window.removeEventListener('hashchange', listener);
  }, []);

  const navigate = useCallback((name: string | null) => {
    setModal(null);
    setSidebarOpen(false);
    window.location.hash = name ? hashForName(name) : '#/';
  }, []);

  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!dirty.current) return;
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // Keys typed into the text are none of these (and looking for a dialog on each one costs a search of the page).
      if (!(event.ctrlKey || event.metaKey) && event.key !== 'F1') return;
      const shortcut = shortcutOf(event, 'app');
      // While a dialog asks something, no other panel opens over it (and Ctrl+S saves nothing behind it).
      if (document.querySelector('[aria-modal="true"]')) {
        if (shortcut?.id === 'save') event.preventDefault();
        return;
      }
      // Ctrl/Cmd+K makes a link in the rich text, so there it is the editor's.
      if (shortcut?.id === 'open' && event.key.toLowerCase() === 'k' && (event.defaultPrevented || (event.target as HTMLElement | null)?.closest?.('.ProseMirror'))) return;
      const run: Partial<Record<ShortcutId, () => void>> = {
        save: () => void doc.current?.flush(),
        open: () => setModal('switcher'),
        search: () => setModal('search'),
        toggleView: () => doc.current?.toggleMode(),
        new: () => setModal('new'),
        daily: () => void openDailyRef.current(),
        help: () => setModal('help'),
      };
      const action = shortcut && run[shortcut.id];
      if (!action) return;
      event.preventDefault();
      action();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // A click on a #tag in the rich text lists the documents holding it.
  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      if (event.button !== 0 || event.defaultPrevented) return;
      const tag = (event.target as HTMLElement | null)?.closest?.('.rich .ProseMirror .tag');
      if (!tag?.textContent) return;
      setTagChoice(tag.textContent.replace(/^#/, '').split('/').filter(Boolean).join('/'));
      setModal('tags');
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, []);

  const toggleTheme = () => {
    const next: Theme = theme === 'dark' ? 'light' : 'dark';
    setTheme(next);
    applyTheme(next);
  };

  /** A document left the server: the search index and the kept copy follow. */
  const dropped = (name: string) => {
    runningSearchClient()?.removed(name);
    void forget(name);
  };

  const taken = useMemo(() => new Set(files ?? []), [files]);

  /** Checks a typed name; returns the name or an error text. */
  const freeName = async (input: string): Promise<{ name: string } | { error: string }> => {
    const checked = documentName(input);
    if ('error' in checked) return checked;
    // Creating a document replaces one of the same name: the list is read
    // again, as another tab may have made it since (reading the document
    // itself would log a missing file on the server for every new name).
    // The list shown may be older than the server's (a document deleted or
    // restored since): the answer read now decides, and the list follows it.
    const exists = { error: `A document named "${checked.name}" already exists.` };
    try {
      const names = await api.list();
      setFiles(names);
      if (names.includes(checked.name)) return exists;
    } catch (err) {
      return { error: errorText(err) };
    }
    return checked;
  };

  const createDocument = (input: string): Promise<string | null> => createWith(input, '');

  /** Creates `name` with `content` (refused when the name is taken) and opens it. */
  const createWith = async (name: string, content: string): Promise<string | null> => {
    const checked = await freeName(name);
    if ('error' in checked) return checked.error;
    try {
      await api.create(checked.name, content);
    } catch (err) {
      return `Could not create the document: ${errorText(err)}`;
    }
    await loadFiles();
    setCreated(checked.name);
    navigate(checked.name);
    return null;
  };

  const host = { api, createWith, navigate };
  const withKnowledge = async (run: (k: Awaited<ReturnType<typeof knowledge>>) => Promise<string | null>) => {
    const problem = await run(await knowledge());
    if (problem) setNotice(problem);
  };
  const openDaily = (name?: string) => withKnowledge((k) => k.openDaily(host, name));
  const openDailyRef = useRef(openDaily);
  openDailyRef.current = openDaily;

  /** Creates a deleted document again from its kept text, never over a document of the same name. */
  const restoreDeleted = async (entry: TrashEntry): Promise<string | null> => {
    const problem = await (await knowledge()).restoreDeleted(host, entry);
    if (problem) return problem;
    setUndoDelete(null);
    setModal(null);
    return null;
  };

  const renameOpen = async (input: string): Promise<string | null> => {
    const from = open;
    if (!from || !doc.current) return 'No document is open.';
    const checked = documentName(input);
    if ('error' in checked) return checked.error;
    if (checked.name === from) {
      setModal(null);
      return null;
    }
    // Save first, so that the conflict check has run on what is renamed.
    if (!(await doc.current.flush())) return 'The document has changes that could not be saved; resolve that first.';
    const content = doc.current.text();
    if (content === null) return 'The document is not loaded.';
    const result = await renameDocument(api, from, checked.name, content);
    if (!result.ok && result.stage !== 'delete') {
      return result.stage === 'exists' ? `A document named "${checked.name}" already exists.` : `Could not rename: ${result.error}`;
    }
    runningSearchClient()?.updated(checked.name, content);
    if (result.ok) dropped(from);
    if (!result.ok) noteForNext.current = `Renamed to "${checked.name}", but "${from}" could not be removed: ${result.error}. Both documents hold the text.`;
    await loadFiles();
    dirty.current = false;
    navigate(checked.name);
    return null;
  };

  const deleteOpen = async () => {
    const name = open;
    if (!name) return;
    // The last text is kept first, so that a delete is never without a way back.
    const last = doc.current?.text() ?? null;
    const k = await knowledge();
    const kept = last !== null && (await k.keepDeleted(name, last));
    try {
      await api.remove(name);
      dropped(name);
    } catch (err) {
      if (kept) void k.forgetDeleted(name);
      setModal(null);
      setNotice(`Could not delete "${name}": ${errorText(err)}`);
      return;
    }
    setUndoDelete(kept ? name : null);
    dirty.current = false;
    setOpen(null);
    await loadFiles();
    navigate(null);
  };

  const knowledgeModal = modal === 'tags' || modal === 'history' || modal === 'trash' || modal === 'template';
  const KnowledgeModals = useLoaded(loadKnowledgeModals, knowledgeModal);
  const daily = open !== null && isDaily(open);
  const DailyBar = useLoaded(loadDailyBar, daily);
  const actions = useMemo<AppActions>(
    () => ({
      api,
      openAt: (name, line, query) => {
        setReveal((r) => (line ? { line, query: query ?? '', name, seq: (r?.seq ?? 0) + 1 } : null));
        navigate(name);
      },
      showTags: (tag) => {
        setTagChoice(tag);
        setModal('tags');
      },
      showHistory: () => setModal('history'),
      text: () => doc.current?.text() ?? null,
    }),
    [api, navigate],
  );

  return (
    <AppActionsContext.Provider value={actions}>
    <div className="app">
      <a className="skip" href="#editor-main" onClick={(e) => { e.preventDefault(); document.querySelector<HTMLElement>('.pane [contenteditable]')?.focus(); }}>
        Skip to the document
      </a>
      <header className="topbar">
        <button type="button" className="icon menu" aria-label="Show documents" aria-expanded={sidebarOpen} onClick={() => setSidebarOpen((o) => !o)}>
          ☰
        </button>
        <span className="brand">inkrove</span>
        <button type="button" className="icon" aria-label="Open a document by name" onClick={() => setModal('switcher')}>
          ⌕
        </button>
      </header>
      <Sidebar
        files={files}
        error={listError}
        current={open}
        open={sidebarOpen}
        onNew={() => setModal('new')}
        onRetry={() => void loadFiles()}
        onSearch={() => setModal('search')}
        onHelp={() => setModal('help')}
        onAttachments={() => setModal('attachments')}
        onToggleTheme={toggleTheme}
        themeLabel={theme === 'dark' ? 'Switch to light theme' : 'Switch to dark theme'}
        onPick={() => setSidebarOpen(false)}
        headTools={
          <button type="button" onClick={() => void openDaily()} title="Today's daily note (Ctrl/⌘+Alt+D)">
            Today
          </button>
        }
        extra={
          <>
            <button type="button" className="link" onClick={() => actions.showTags()}>
              Tags
            </button>
            <button type="button" className="link" onClick={() => setModal('trash')} title="Deleted in the last 30 days">
              Trash
            </button>
          </>
        }
      />
      {sidebarOpen && <div className="scrim" onClick={() => setSidebarOpen(false)} />}
      <div className="main" id="editor-main">
        {connection && (
          <div className="banner error" role="alert">
            Offline: {connection}. Changes are kept in this browser and saved when the server is back.
          </div>
        )}
        <PendingDrafts open={open} offline={connection !== null} />
        {notice && (
          <div className="banner" role="status">
            {notice}
            <button type="button" className="link" onClick={() => setNotice(null)}>
              Dismiss
            </button>
          </div>
        )}
        {undoDelete && (
          <div className="banner" role="status">
            Deleted “{displayName(undoDelete)}”.
            <button type="button" className="link" onClick={() => void withKnowledge((k) => k.undoDelete(host, undoDelete))}>
              Undo
            </button>
            <button type="button" className="link" onClick={() => setUndoDelete(null)}>
              Dismiss
            </button>
          </div>
        )}
        {daily && DailyBar && open && <DailyBar name={open} onOpen={(n) => void openDaily(n)} />}
        {open ? (
          <DocumentPane
            key={open}
            ref={doc}
            api={api}
            name={open}
            taken={taken}
            onRename={() => setModal('rename')}
            onDelete={() => setModal('delete')}
            onOpen={navigate}
            onListChanged={() => void loadFiles()}
            onConnection={setConnection}
            focusOnReady={created === open}
            reveal={reveal?.name === open ? reveal : undefined}
            onDirtyChange={(d) => {
              dirty.current = d;
            }}
          />
        ) : (
          <main className="pane pane-empty">
            <h1>{files && files.length === 0 ? 'Welcome to inkrove' : 'No document open'}</h1>
            <p className="muted">
              {files && files.length === 0
                ? 'Your documents are plain Markdown files on the server. Create one to start writing.'
                : 'Pick a document from the list, press Ctrl/⌘+O to find one, or create a new one.'}
            </p>
            <button type="button" className="primary" onClick={() => setModal('new')}>
              New document
            </button>
          </main>
        )}
      </div>
      {modal === 'new' && (
        <NameDialog
          title="New document"
          action="Create"
          initial=""
          onSubmit={createDocument}
          onClose={() => setModal(null)}
          other={
            <button type="button" onClick={() => setModal('template')}>
              From a template…
            </button>
          }
        />
      )}
      {modal === 'rename' && open && (
        <NameDialog title={`Rename ${displayName(open)}`} action="Rename" initial={displayName(open)} onSubmit={renameOpen} onClose={() => setModal(null)} />
      )}
      {modal === 'delete' && open && (
        <ConfirmDialog
          title="Delete document"
          message={
            <>
              Delete <strong>{open}</strong> from the server? Its last text is kept in Trash for 30 days.
            </>
          }
          action="Delete"
          onConfirm={() => void deleteOpen()}
          onClose={() => setModal(null)}
        />
      )}
      {modal === 'switcher' && <QuickSwitcher files={files ?? []} onOpen={navigate} onClose={() => setModal(null)} />}
      {modal === 'search' && (
        <SearchDialog
          api={api}
          files={files ?? []}
          onOpen={(name, at) => {
            setReveal(at ? { ...at, name, seq: (reveal?.seq ?? 0) + 1 } : null);
            navigate(name);
          }}
          onClose={() => setModal(null)}
        />
      )}
      {modal === 'help' && <HelpDialog onClose={() => setModal(null)} />}
      {modal === 'attachments' && <AttachmentsView api={api} files={files ?? []} onOpen={navigate} onClose={() => setModal(null)} />}
      {knowledgeModal && KnowledgeModals && (
        <KnowledgeModals
          modal={modal}
          open={open}
          doc={doc.current}
          files={files ?? []}
          tag={tagChoice}
          onOpenAt={(name, line, tag) => actions.openAt(name, line, tag)}
          onRestoreDeleted={restoreDeleted}
          onFromTemplate={(template, name) => knowledge().then((k) => k.createFromTemplate(host, template, name))}
          onClose={() => setModal(null)}
        />
      )}
    </div>
    </AppActionsContext.Provider>
  );
}
