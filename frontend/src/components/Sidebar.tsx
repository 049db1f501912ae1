import { useDeferredValue, useMemo, useState } from 'react';
import { displayName, hashForName } from '../lib/names';
import { filterNames } from '../lib/search';
import { VirtualList } from './VirtualList';

export function Sidebar(props: {
  files: string[] | null;
  error: string | null;
  current: string | null;
  open: boolean;
  onNew(): void;
  onRetry(): void;
  onSearch(): void;
  onHelp(): void;
  onToggleTheme(): void;
  themeLabel: string;
  onPick(): void;
}) {
  const { files, error, current } = props;
  const [filter, setFilter] = useState('');
  const deferred = useDeferredValue(filter);
  const shown = useMemo(() => filterNames(files ?? [], deferred), [files, deferred]);

  return (
    <nav className={`sidebar${props.open ? ' open' : ''}`} aria-label="Documents">
      <div className="sidebar-head">
        <span className="brand">inkrove</span>
        <button type="button" className="primary" onClick={props.onNew} title="New document (Ctrl/⌘+Alt+N)">
          New
        </button>
      </div>
      <div className="filter">
        <input
          type="search"
          placeholder="Filter documents"
          aria-label="Filter documents"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
      </div>
      <div className="file-list" aria-busy={files === null && !error}>
        {error ? (
          <div className="list-state" role="alert">
            <p className="error-text">{error}</p>
            <button type="button" onClick={props.onRetry}>
              Try again
            </button>
          </div>
        ) : files === null ? (
          <p className="list-state muted">Loading…</p>
        ) : files.length === 0 ? (
          <div className="list-state">
            <p>No documents yet.</p>
            <button type="button" className="primary" onClick={props.onNew}>
              Create your first document
            </button>
          </div>
        ) : shown.length === 0 ? (
          <p className="list-state muted">No document matches “{deferred}”.</p>
        ) : (
          <VirtualList
            items={shown}
            rowHeight={34}
            label={`${shown.length} documents`}
            keyOf={(n) => n}
            render={(n) => (
              <a href={hashForName(n)} className={n === current ? 'current' : undefined} aria-current={n === current ? 'page' : undefined} title={n} onClick={props.onPick}>
                {displayName(n)}
              </a>
            )}
          />
        )}
      </div>
      <div className="sidebar-foot">
        <button type="button" onClick={props.onSearch} title="Search in all documents (Ctrl/⌘+Shift+F)">
          Search
        </button>
        <button type="button" onClick={props.onToggleTheme} aria-label={props.themeLabel} title={props.themeLabel}>
          Theme
        </button>
        <button type="button" onClick={props.onHelp} aria-label="Keyboard shortcuts" title="Keyboard shortcuts (F1)">
          ?
        </button>
      </div>
    </nav>
  );
}
