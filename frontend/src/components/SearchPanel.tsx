import { useEffect, useRef, useState } from 'react';
import type { Api } from '../lib/api';
import { displayName } from '../lib/names';
import type { SearchHit } from '../lib/search-index';
import { searchClient } from '../lib/search-client';
import type { SearchStatus } from '../lib/search-protocol';
import { Dialog } from './Dialog';
import { ScanSearchDialog } from './Finders';
import { SearchHitButton, SearchInput } from './SearchParts';

export interface Reveal {
  line: number;
  query: string;
}

/** Full-text search over the local index; falls back to reading every document when no index can be built. */
export function SearchDialog(props: { api: Api; files: string[]; onOpen(name: string, reveal?: Reveal): void; onClose(): void }) {
  const client = searchClient();
  const [status, setStatus] = useState<SearchStatus>(client.status);
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [answered, setAnswered] = useState('');
  const asked = useRef(0);

  useEffect(() => {
    const stop = client.onStatus(setStatus);
    client.refreshSoon();
    return stop;
  }, [client]);

  // Every keystroke asks the index, and so does the index's progress (every
  // 500 documents while it is built); an answer to an older question is dropped.
  const progress = status.state === 'building' ? Math.floor(status.done / 500) : status.state;
  const starting = status.state === 'starting';
  useEffect(() => {
    const n = ++asked.current;
    if (query.trim() === '') {
      setHits([]);
      setAnswered('');
      return;
    }
    // Until the kept index is loaded an empty answer would mean nothing.
    if (starting) return;
    void client.query(query).then((found) => {
      if (n !== asked.current) return;
      setHits(found);
      setAnswered(query);
    });
  }, [client, query, progress, starting]);

  if (status.state === 'failed') return <ScanSearchDialog api={props.api} files={props.files} onOpen={props.onOpen} onClose={props.onClose} />;

  const open = (hit: SearchHit) => props.onOpen(hit.name, hit.line > 0 ? { line: hit.line, query: answered } : undefined);
  return (
    <Dialog title="Search in all documents" onClose={props.onClose} wide className="finder">
      <SearchInput query={query} onChange={setQuery} openFirst={hits.length > 0 ? () => open(hits[0]) : undefined} />
      <p className="muted small" role="status" data-testid="search-status">
        {status.state === 'building'
          ? `Indexing documents… ${status.done} of ${status.total}`
          : status.state === 'starting'
            ? 'Loading the search index…'
            : `${status.total} documents indexed`}
        {answered.trim() && ` · ${hits.length}${hits.length >= 50 ? '+' : ''} matches`}
      </p>
      <ul className="finder-results search-results" aria-label="Search results" data-answered={answered}>
        {hits.map((hit) => (
          <li key={hit.name}>
            <SearchHitButton name={displayName(hit.name)} line={hit.line} text={hit.text} ranges={hit.ranges} onOpen={() => open(hit)} />
          </li>
        ))}
        {answered.trim() && status.state === 'ready' && hits.length === 0 && <li className="muted">Nothing found</li>}
      </ul>
    </Dialog>
  );
}
