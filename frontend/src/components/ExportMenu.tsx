import { useEffect, useState } from 'react';
import { download, exportHtml } from '../lib/export';
import { displayName } from '../lib/names';
import { errorText } from '../lib/rename';

/** Export as Markdown (the file's bytes), as HTML (the rendered document, as the toolbar's) or as PDF (the print sheet). */
export default function ExportMenu({ name, text, onClose }: { name: string; text(): string | null; onClose(): void }) {
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    // Escape or a click elsewhere closes it (a click on the Export button closes it itself).
    const close = (event: Event) => {
      if (event instanceof KeyboardEvent ? event.key === 'Escape' : !(event.target as HTMLElement | null)?.closest?.('.export-menu')) onClose();
    };
    document.addEventListener('pointerdown', close);
    document.addEventListener('keydown', close);
    return () => {
      document.removeEventListener('pointerdown', close);
      document.removeEventListener('keydown', close);
    };
  }, [onClose]);

  const title = displayName(name);
  const run = async (what: 'md' | 'html' | 'pdf') => {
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
      onClose();
    } catch (err) {
      setError(`Could not export: ${errorText(err)}`);
    }
  };

  return (
    <>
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
      {error && (
        <p className="form-error small export-error" role="alert">
          {error}
        </p>
      )}
    </>
  );
}
