import { useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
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
  onAttachments(): void;
  onToggleTheme(): void;
  themeLabel: string;
  onPick(): void;
  /** Further tools: beside New, and beside Attachments below the foot. */
  headTools?: React.ReactNode;
  extra?: React.ReactNode;
}) {
  const { files, error, current } = props;
  const [filter, setFilter] = useState('');
  const deferred = useDeferredValue(filter);
  const shown = useMemo(() => filterNames(files ?? [], deferred), [files, deferred]);
  // The row to keep in view: the open document, or the one moved to with the arrow keys.
  const [active, setActive] = useState(-1);
  const focusTarget = useRef(-1);
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => setActive(current ? shown.indexOf(current) : -1), [current, shown]);
  // After a render that brought the row into the DOM, move focus to it.
  useEffect(() => {
    if (focusTarget.current < 0) return;
    const row = list.current?.querySelector<HTMLElement>(`a[data-index="${focusTarget.current}"]`);
    focusTarget.current = -1;
    row?.focus();
  });

  const onListKey = (event: React.KeyboardEvent) => {
    const from = Number((event.target as HTMLElement).dataset.index ?? -1);
    if (from < 0) return;
    const step = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10 }[event.key];
    const to = event.key === 'Home' ? 0 : event.key === 'End' ? shown.length - 1 : step === undefined ? -1 : from + step;
    if (to < 0 && step === undefined) return;
    event.preventDefault();
    const target = Math.max(0, Math.min(shown.length - 1, to));
    focusTarget.current = target;
    if (target === active) list.current?.querySelector<HTMLElement>(`a[data-index="${target}"]`)?.focus();
    else setActive(target);
  };

  return (
    <nav className={`sidebar${props.open ? ' open' : ''}`} aria-label="Documents">
      <div className="sidebar-head">
        <span className="brand">inkrove</span>
        <span className="sidebar-head-tools">
          {props.headTools}
          <button type="button" className="primary" onClick={props.onNew} title="New document (Ctrl/⌘+Alt+N)">
            New
          </button>
        </span>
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
      {error && files !== null && (
        <p className="list-note error-text small" role="alert">
          Could not refresh the list: {error}
        </p>
      )}
      <div className="file-list" aria-busy={files === null && !error} ref={list} onKeyDown={onListKey}>
        {error && files === null ? (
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
            activeIndex={active}
            render={(n, i, tabbable) => (
              <a href={hashForName(n)} data-index={i} tabIndex={tabbable ? 0 : -1} className={n === current ? 'current' : undefined} aria-current={n === current ? 'page' : undefined} title={n} onClick={props.onPick}>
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
        <button type="button" onClick={props.onToggleTheme} aria-label={`Theme: ${props.themeLabel.toLowerCase()}`} title={props.themeLabel}>
          Theme
        </button>
        <button type="button" onClick={props.onHelp} aria-label="Keyboard shortcuts" title="Keyboard shortcuts (F1)">
          ?
        </button>
      </div>
      <div className="sidebar-extra">
        <button type="button" className="link" onClick={props.onAttachments} title="The pictures and PDFs kept beside the notes">
          Attachments
        </button>
        {props.extra}
      </div>
    </nav>
  );
}
