import { useState, useSyncExternalStore } from 'react';
import { backlinksShown } from '../lib/shown-panels';
import { useAppActions } from './AppActions';

import { useLoaded } from './useLoaded';

// The export menu's code loads when it is first opened.
const loadExportMenu = () => import('./ExportMenu');

export function useBacklinksShown(): boolean {
  return useSyncExternalStore(backlinksShown.subscribe, backlinksShown.get);
}

/** The open document's Backlinks, History and Export buttons. */
export function KnowledgeActions({ name }: { name: string }) {
  const app = useAppActions();
  const shown = useBacklinksShown();
  return (
    <>
      <button type="button" aria-pressed={shown} onClick={() => backlinksShown.set(!shown)} title="Documents that link here">
        Backlinks
      </button>
      {app && (
        <>
          <button type="button" onClick={app.showHistory} title="Earlier versions">
            History
          </button>
          <Export name={name} text={app.text} />
        </>
      )}
    </>
  );
}

/** The Export button; its menu opens beneath it. */
function Export({ name, text }: { name: string; text(): string | null }) {
  const [open, setOpen] = useState(false);
  const ExportMenu = useLoaded(loadExportMenu, open);
  return (
    <div className="export-menu">
      <button type="button" aria-expanded={open} aria-haspopup="true" onClick={() => setOpen((o) => !o)}>
        Export
      </button>
      {open && ExportMenu && <ExportMenu name={name} text={text} onClose={() => setOpen(false)} />}
    </div>
  );
}
