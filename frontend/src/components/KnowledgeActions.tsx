import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { download, exportHtml } from '../lib/export';
import { displayName } from '../lib/names';
import { errorText } from '../lib/rename';
import { backlinksShown } from '../lib/shown-panels';
import { useAppActions } from './AppActions';

export function useBacklinksShown(): boolean {
  return useSyncExternalStore(backlinksShown.subscribe, backlinksShown.get);
}

/** The open document's Backlinks, History and Export buttons. */
export function KnowledgeActions({ name }: { name: string }) {
  const app = useAppActions();
  const shown = useBacklinksShown();
  return (
    <>
      <button type="button" aria-pressed={shown} onClick={() => backlinksShown.set(!shown)} title="Show the documents that link here">
        Backlinks
      </button>
      {app && (
        <>
          <button type="button" onClick={app.showHistory} title="Earlier versions kept in this browser">
            History
          </button>
          <ExportMenu name={name} text={app.text} />
        </>
      )}
    </>
  );
}

/** Export as Markdown (the file's bytes), as HTML (the rendered document, as the toolbar's) or as PDF (the print sheet). */
function ExportMenu({ name, text }: { name: string; text(): string | null }) {
  const [open, setOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (event: Event) => {
      if (event instanceof KeyboardEvent ? event.key === 'Escape' : !box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', close);
    document.addEventListener('keydown', close);
    return () => {
      document.removeEventListener('pointerdown', close);
      document.removeEventListener('keydown', close);
    };
  }, [open]);

  const title = displayName(name);
  const run = async (what: 'md' | 'html' | 'pdf') => {
    setOpen(false);
    setError(null);
    try {
      if (what === 'md') {
        // The text as the file holds it: the download is its UTF-8 bytes.
        const t = text();
        if (t !== null) download(name, t, 'text/markdown');
      } else if (what === 'html') {
        const root = document.querySelector<HTMLElement>('.pane .rich .ProseMirror');
        if (!root) throw new Error('switch to the rich view to export HTML');
        download(`${title}.html`, await exportHtml(title, root));
      } else {
        // The print sheet saves as PDF under the page's title.
        const before = document.title;
        document.title = title;
        window.print();
        document.title = before;
      }
    } catch (err) {
      setError(`Could not export: ${errorText(err)}`);
    }
  };

  return (
    <div className="export-menu" ref={box}>
      <button type="button" aria-expanded={open} aria-haspopup="true" onClick={() => setOpen((o) => !o)} title="Download or print the document">
        Export
      </button>
      {open && (
        <div className="export-choices" role="group" aria-label="Export">
          <button type="button" onClick={() => void run('md')}>
            Markdown (.md)
          </button>
          <button type="button" onClick={() => void run('html')}>
            HTML (.html)
          </button>
          <button type="button" onClick={() => void run('pdf')}>
            PDF (print sheet)
          </button>
        </div>
      )}
      {error && (
        <p className="form-error small export-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
