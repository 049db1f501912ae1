import { useCallback, useEffect, useReducer, useRef, useState, useSyncExternalStore } from 'react';
import type { Controls } from '../editor/markdown-editor';
import type { SourceEditor } from '../editor/source-view';
import { displayName } from '../lib/names';
import { shortcutOf } from '../lib/keymap';
import { errorText } from '../lib/rename';
import { ImageEditor, LinkEditor, LinkPopover, openLink, SelectionMenu, SlashMenu } from './EditorMenus';
import { FindBar } from './FindBar';
import { Counts, Outline } from './Outline';
import { Toolbar } from './Toolbar';
import { useBacklinksShown } from './KnowledgeActions';
import { useLoaded } from './useLoaded';
import { backlinksShown } from '../lib/shown-panels';
import '../affordances.css';

const loadBacklinks = () => import('./BacklinksPanel');

const languages = ['bash', 'c', 'cpp', 'csharp', 'css', 'diff', 'go', 'html', 'java', 'javascript', 'json', 'kotlin', 'markdown', 'php', 'python', 'ruby', 'rust', 'shell', 'sql', 'swift', 'typescript', 'xml', 'yaml'];

/** Re-renders with every change of the editor (and on scrolling, which moves the floating menus). */
function useEditorVersion(controls: Controls | null): number {
  // A new subscribe function on every render would make React unsubscribe and subscribe again each time.
  const subscribe = useCallback((listener: () => void) => (controls ? controls.subscribe(listener) : () => {}), [controls]);
  const version = useSyncExternalStore(subscribe, () => controls?.version ?? -1);
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    let frame = 0;
    const onMove = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(bump);
    };
    window.addEventListener('scroll', onMove, true);
    window.addEventListener('resize', onMove);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('scroll', onMove, true);
      window.removeEventListener('resize', onMove);
    };
  }, []);
  return version;
}

/**
 * The controls around an open document: the toolbar, find bar, outline and
 * counts, and the menus and popovers over the rich view. `children` is the
 * document itself.
 */
export function DocumentTools(props: { controls: Controls | null; mode: 'rich' | 'source'; source: SourceEditor | null; name: string; children: React.ReactNode }) {
  const { controls, mode, name } = props;
  useEditorVersion(controls);
  const rich = mode === 'rich' ? controls : null;
  const [find, setFind] = useState<{ replace: boolean; key: number } | null>(null);
  const [outline, setOutline] = useState(false);
  const backlinks = useBacklinksShown();
  const BacklinksPanel = useLoaded(loadBacklinks, backlinks);
  const [editingLink, setEditingLink] = useState(false);
  const [insertingImage, setInsertingImage] = useState(false);
  const [pointerDown, setPointerDown] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const toolbar = useRef<HTMLDivElement>(null);

  const source = mode === 'source' ? props.source : null;

  useEffect(() => {
    if (!rich) return;
    return rich.onRequest((request) => {
      // A wiki link's address is its text: it is edited by typing, not in the form.
      if (request.kind === 'link') setEditingLink(!rich.link()?.wiki);
      else if (request.kind === 'image') setInsertingImage(true);
      else setFind((f) => ({ replace: request.replace, key: (f?.key ?? 0) + 1 }));
    });
  }, [rich]);

  useEffect(() => {
    if (!rich) return;
    const dom = rich.view.dom;
    const down = () => setPointerDown(true);
    const up = () => setPointerDown(false);
    dom.addEventListener('pointerdown', down);
    window.addEventListener('pointerup', up);
    return () => {
      dom.removeEventListener('pointerdown', down);
      window.removeEventListener('pointerup', up);
    };
  }, [rich]);

  // Keys for the whole document, in either view.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // Plain keys are for the text; looking for an open dialog on each of them costs a search of the whole page.
      if (!(event.ctrlKey || event.metaKey || event.altKey) || document.querySelector('[aria-modal="true"]')) return;
      const shortcut = shortcutOf(event, 'document');
      if (shortcut?.id === 'find' || shortcut?.id === 'replace') {
        event.preventDefault();
        setFind((f) => ({ replace: shortcut.id === 'replace', key: (f?.key ?? 0) + 1 }));
      } else if (shortcut?.id === 'toolbar') {
        event.preventDefault();
        toolbar.current?.querySelector<HTMLElement>('button:not(:disabled)')?.focus();
      } else if (shortcut?.id === 'openLink' && rich?.focused()) {
        const link = rich.link();
        if (!link) return;
        event.preventDefault();
        event.stopPropagation();
        openLink(link.href);
      }
    };
    // Escape closes the find bar unless something nearer used it (a menu in the editor).
    const onEscape = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || document.querySelector('[aria-modal="true"]')) return;
      setFind(null);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keydown', onEscape);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keydown', onEscape);
    };
  }, [rich]);

  const exportDocument = async () => {
    if (!rich) return;
    try {
      // The export's code (and its style sheet) loads when first used.
      const { download, exportHtml } = await import('../lib/export');
      download(`${displayName(name)}.html`, await exportHtml(displayName(name), rich.view.dom));
      setExportError(null);
    } catch (err) {
      setExportError(`Could not export: ${errorText(err)}`);
    }
  };

  const table = rich?.table() ?? null;
  const code = rich?.codeBlock() ?? null;

  const tools = (
    <>
      <button type="button" onClick={() => setFind((f) => ({ replace: false, key: (f?.key ?? 0) + 1 }))} title="Find and replace (Ctrl/⌘+F, Ctrl/⌘+H)">
        Find
      </button>
      <button type="button" aria-pressed={outline} onClick={() => setOutline((o) => !o)} title="Show the headings">
        Outline
      </button>
      <button type="button" onClick={() => window.print()} title="Print the document (Ctrl/⌘+P)">
        Print
      </button>
      <button type="button" onClick={() => void exportDocument()} disabled={!rich} title={rich ? 'Download the document as one HTML file' : 'Switch to rich text to export'}>
        Export as HTML
      </button>
    </>
  );

  return (
    <>
      <div ref={toolbar} className="toolbar-wrap">
        <Toolbar controls={rich} tools={tools}>
          {table && rich && (
            <div className="toolbar-group context" role="group" aria-label="Table">
              <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => rich.tableOp('addRow')}>
                Add row
              </button>
              <button type="button" onMouseDown={(e) => e.preventDefault()} disabled={!rich.canTableOp('removeRow')} onClick={() => rich.tableOp('removeRow')}>
                Remove row
              </button>
              <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => rich.tableOp('addColumn')}>
                Add column
              </button>
              <button type="button" onMouseDown={(e) => e.preventDefault()} disabled={!rich.canTableOp('removeColumn')} onClick={() => rich.tableOp('removeColumn')}>
                Remove column
              </button>
              {(['left', 'center', 'right', null] as const).map((a) => (
                <button key={String(a)} type="button" aria-pressed={table.align === a} onMouseDown={(e) => e.preventDefault()} onClick={() => rich.align(a)} title={a ? `Align the column ${a}` : 'No alignment for the column'}>
                  {a === null ? 'No align' : `Align ${a}`}
                </button>
              ))}
            </div>
          )}
          {code && rich && <CodeLanguage key={code.pos} controls={rich} pos={code.pos} language={code.language} />}
        </Toolbar>
      </div>
      {find && <FindBar controls={rich} source={source} replace={find.replace} focusKey={find.key} onClose={() => setFind(null)} />}
      {exportError && (
        <p className="form-error small export-error" role="alert">
          {exportError}
        </p>
      )}
      <div className={`doc-area${outline ? ' with-outline' : ''}`}>
        {props.children}
        {outline && <Outline controls={rich} source={source} onClose={() => setOutline(false)} />}
        {backlinks && BacklinksPanel && <BacklinksPanel name={name} onClose={() => backlinksShown.set(false)} />}
      </div>
      <Counts controls={rich} source={source} />
      {rich && !editingLink && !insertingImage && (
        <>
          <SelectionMenu controls={rich} pointerDown={pointerDown} />
          <SlashMenu controls={rich} />
          <LinkPopover controls={rich} onEdit={() => setEditingLink(true)} />
          <ImageEditor key="selected" controls={rich} inserting={false} onClose={() => {}} />
        </>
      )}
      {rich && editingLink && <LinkEditor controls={rich} onClose={() => setEditingLink(false)} />}
      {rich && insertingImage && <ImageEditor key="new" controls={rich} inserting onClose={() => setInsertingImage(false)} />}
    </>
  );
}

/** The language of the code block at the caret: the fence's info string. */
function CodeLanguage({ controls, pos, language }: { controls: Controls; pos: number; language: string }) {
  const [value, setValue] = useState(language);
  const commit = () => {
    if (value.trim() !== language) controls.setCodeLanguage(pos, value);
  };
  return (
    <div className="toolbar-group context" role="group" aria-label="Code block">
      <label className="code-language">
        Language
        <input
          list="code-languages"
          value={value}
          size={10}
          onChange={(e) => setValue(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              commit();
              controls.focus();
            }
          }}
        />
      </label>
      <datalist id="code-languages">
        {languages.map((l) => (
          <option key={l} value={l} />
        ))}
      </datalist>
    </div>
  );
}
