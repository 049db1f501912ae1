import { useEffect, useState } from 'react';
import type { Tagged } from '../lib/knowledge-graph';
import { displayName } from '../lib/names';
import { allTags, taggedWith } from '../lib/knowledge-queries';
import { searchClient } from '../lib/search-client';
import type { TagCount } from '../lib/tags';
import { Dialog } from './Dialog';
import { SearchHitButton } from './SearchParts';

/**
 * Every tag of the collection with its number of documents (nested tags
 * under their parent); choosing one lists its documents with the line that
 * holds it. From the local search index.
 */
export default function TagsView(props: { initial?: string; onOpen(name: string, line: number, query: string): void; onClose(): void }) {
  const client = searchClient();
  const [tags, setTags] = useState<TagCount[] | null>(null);
  const [chosen, setChosen] = useState<string | null>(props.initial ?? null);
  const [docs, setDocs] = useState<Tagged[] | null>(null);

  useEffect(() => {
    let live = true;
    const load = () => void allTags(client).then((found) => live && setTags(found));
    load();
    const off = client.onChange(load);
    return () => {
      live = false;
      off();
    };
  }, [client]);

  useEffect(() => {
    if (tags) performance.mark?.('inkrove:tags-shown');
  }, [tags]);

  useEffect(() => {
    if (chosen === null) return;
    let live = true;
    setDocs(null);
    void taggedWith(client, chosen).then((found) => live && setDocs(found));
    return () => {
      live = false;
    };
  }, [client, chosen]);

  return (
    <Dialog title="Tags" onClose={props.onClose} wide className="finder tags-view">
      {client.status.state === 'failed' ? (
        <p className="muted">Tags come from the search index kept in this browser, which could not be built here.</p>
      ) : (
        <div className="tags-columns">
          <ul className="tag-list" aria-label="All tags" data-ready={tags ? 'true' : undefined}>
            {tags === null && <li className="muted">Reading the tags…</li>}
            {tags?.length === 0 && <li className="muted">No document holds a #tag yet.</li>}
            {tags?.map((t) => (
              <li key={t.tag} style={{ paddingLeft: `${t.depth * 14}px` }}>
                <button type="button" aria-pressed={chosen === t.tag} onClick={() => setChosen(t.tag)}>
                  <span>#{t.depth > 0 ? t.tag.split('/').pop() : t.tag}</span> <span className="muted">{t.count}</span>
                </button>
              </li>
            ))}
          </ul>
          <div className="tag-docs">
            {chosen === null ? (
              <p className="muted small">Choose a tag to list its documents.</p>
            ) : (
              <>
                <h3>#{chosen}</h3>
                <ul className="finder-results" aria-label={`Documents tagged #${chosen}`}>
                  {docs === null && <li className="muted">Looking…</li>}
                  {docs?.length === 0 && <li className="muted">No document holds #{chosen}.</li>}
                  {docs?.map((d) => (
                    <li key={d.name}>
                      <SearchHitButton name={displayName(d.name)} line={d.line} text={d.text} ranges={[]} onOpen={() => props.onOpen(d.name, d.line, d.tag)} />
                    </li>
                  ))}
                </ul>
              </>
            )}
          </div>
        </div>
      )}
    </Dialog>
  );
}
