import { useDeferredValue, useEffect, useId, useMemo, useRef, useState } from 'react';
import { type Api } from '../lib/api';
import { helpLines } from '../lib/keymap';
import { displayName } from '../lib/names';
import { errorText } from '../lib/rename';
import { filterNames, searchDocuments } from '../lib/search';
import { Dialog } from './Dialog';
import { SearchHitButton, SearchInput } from './SearchParts';

/** Ctrl/Cmd+O (or Ctrl/Cmd+K outside the document text): jump to a document by name. */
export function QuickSwitcher(props: { files: string[]; onOpen(name: string): void; onClose(): void }) {
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const listId = useId();
  const matches = useMemo(() => filterNames(props.files, query).slice(0, 50), [props.files, query]);
  const chosen = Math.min(active, matches.length - 1);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setActive((i) => Math.min(i + 1, matches.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setActive((i) => Math.max(i - 1, 0));
    } else if (event.key === 'Enter' && chosen >= 0) {
      event.preventDefault();
      props.onOpen(matches[chosen]);
    }
  };

  return (
    <Dialog title="Open document" onClose={props.onClose} className="finder">
      <input
        role="combobox"
        aria-expanded="true"
        aria-controls={listId}
        aria-activedescendant={chosen >= 0 ? `${listId}-${chosen}` : undefined}
        aria-label="Document name"
        placeholder="Type a name…"
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setActive(0);
        }}
        onKeyDown={onKeyDown}
      />
      <ul id={listId} role="listbox" className="finder-results" aria-label="Matching documents">
        {matches.map((name, i) => (
          <li
            key={name}
            id={`${listId}-${i}`}
            role="option"
            aria-selected={i === chosen}
            className={i === chosen ? 'active' : undefined}
            onMouseDown={(e) => {
              e.preventDefault();
              props.onOpen(name);
            }}
          >
            {displayName(name)}
          </li>
        ))}
        {matches.length === 0 && <li className="muted">No matching document</li>}
      </ul>
    </Dialog>
  );
}

/** Full-text search without an index: the documents are fetched when the panel opens (used when no index can be built). */
export function ScanSearchDialog(props: { api: Api; files: string[]; onOpen(name: string): void; onClose(): void }) {
  const { api, files } = props;
  const [query, setQuery] = useState('');
  const deferred = useDeferredValue(query);
  const [docs, setDocs] = useState<Map<string, string>>(new Map());
  const [loaded, setLoaded] = useState(0);
  const [failed, setFailed] = useState<string[]>([]);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const contents = new Map<string, string>();
    const queue = [...files];
    let done = 0;
    const worker = async () => {
      for (let name = queue.shift(); name !== undefined; name = queue.shift()) {
        try {
          contents.set(name, await api.read(name));
        } catch (err) {
          setFailed((f) => [...f, `${name}: ${errorText(err)}`]);
        }
        done++;
        if (done % 25 === 0 || done === files.length) {
          setLoaded(done);
          setDocs(new Map(contents));
        }
      }
    };
    void Promise.all(Array.from({ length: Math.min(8, files.length) }, worker));
  }, [api, files]);

  const hits = useMemo(() => searchDocuments(docs, deferred), [docs, deferred]);
  const complete = loaded >= files.length;

  return (
    <Dialog title="Search in all documents" onClose={props.onClose} wide className="finder">
      <SearchInput query={query} onChange={setQuery} openFirst={hits.length > 0 ? () => props.onOpen(hits[0].name) : undefined} />
      <p className="muted small" role="status">
        {complete ? `${files.length} documents searched` : `Reading documents… ${loaded} of ${files.length}`}
        {deferred.trim() && ` · ${hits.length}${hits.length >= 200 ? '+' : ''} matches`}
      </p>
      {failed.length > 0 && <p className="form-error small">Could not read: {failed.slice(0, 3).join('; ')}</p>}
      <ul className="finder-results search-results" aria-label="Search results">
        {hits.map((hit) => (
          <li key={`${hit.name}:${hit.line}`}>
            <SearchHitButton name={displayName(hit.name)} line={hit.line} text={hit.text} ranges={[[hit.start, hit.end]]} onOpen={() => props.onOpen(hit.name)} />
          </li>
        ))}
        {deferred.trim() && complete && hits.length === 0 && <li className="muted">Nothing found</li>}
      </ul>
    </Dialog>
  );
}

export function HelpDialog(props: { onClose(): void }) {
  return (
    <Dialog title="Keyboard shortcuts" onClose={props.onClose} className="help">
      <table className="shortcuts">
        <tbody>
          {helpLines().map(([keys, what]) => (
            <tr key={keys}>
              <th scope="row">
                <kbd>{keys}</kbd>
              </th>
              <td>{what}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="muted small">
        In rich text, Markdown typed at the start of a line is formatted as you type: “# ” for a heading, “- ” for a list,
        “- [ ] ” for a task, “&gt; ” for a quote, “```” for code, “|3x2| ” for a table of 3 columns and 2 rows. Within a
        line, “[text](address)” and an address followed by a space become links.
      </p>
    </Dialog>
  );
}
