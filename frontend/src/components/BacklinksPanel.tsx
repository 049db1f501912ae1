import './backlinks.css';
import { useEffect, useState } from 'react';
import type { Backlink } from '../lib/knowledge-graph';
import { linkMention } from '../lib/links';
import { displayName } from '../lib/names';
import { errorText } from '../lib/rename';
import { saveChange } from '../lib/save-elsewhere';
import { backlinksOf, mentionsOf } from '../lib/knowledge-queries';
import { searchClient } from '../lib/search-client';
import type { MentionHit } from '../lib/search-protocol';
import { useAppActions } from './AppActions';
import { SearchHitButton } from './SearchParts';

/**
 * The documents that link to the open one, each with the line that links,
 * and below them the plain-text mentions of its name, each with a button
 * that makes it a link. Answered from the local search index and asked
 * again whenever a document is indexed anew (after every save).
 */
export default function BacklinksPanel({ name, onClose }: { name: string; onClose(): void }) {
  const app = useAppActions();
  const client = searchClient();
  const [links, setLinks] = useState<Backlink[] | null>(null);
  const [mentions, setMentions] = useState<MentionHit[] | null>(null);
  const [failed, setFailed] = useState(client.status.state === 'failed');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);

  useEffect(() => {
    let generation = 0;
    const load = () => {
      const n = ++generation;
      void backlinksOf(client, name).then((found) => n === generation && setLinks(found));
      void mentionsOf(client, name).then((found) => n === generation && setMentions(found));
    };
    load();
    const offChange = client.onChange(load);
    const offStatus = client.onStatus((s) => setFailed(s.state === 'failed'));
    return () => {
      generation++;
      offChange();
      offStatus();
    };
  }, [client, name]);

  // The benchmark reads the time from opening to the list shown.
  useEffect(() => {
    if (links) performance.mark?.('inkrove:backlinks-shown', { detail: name });
  }, [links, name]);

  const title = displayName(name);
  const link = async (m: MentionHit) => {
    if (!app) return;
    const key = `${m.name}:${m.offset}`;
    setBusy(key);
    setError(null);
    try {
      const base = await app.api.read(m.name);
      const next = linkMention(base, m, name);
      const problem = next === null ? `"${m.name}" no longer holds that mention here.` : await saveChange(app.api, m.name, base, next);
      if (problem) setError(problem);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(null);
    }
  };

  return (
    <aside className="outline knowledge-panel" aria-label="Backlinks" data-testid="backlinks">
      <div className="outline-head">
        <h2>Backlinks</h2>
        <button type="button" className="icon" aria-label="Close the backlinks" title="Close the backlinks" onClick={onClose}>
          ×
        </button>
      </div>
      {failed ? (
        <p className="muted small">Backlinks come from the search index kept in this browser, which could not be built here.</p>
      ) : links === null ? (
        <p className="muted small">Looking for links…</p>
      ) : links.length === 0 ? (
        <p className="muted small">No document links to {title}.</p>
      ) : (
        <ul className="knowledge-list" aria-label="Documents linking here" data-ready="true">
          {links.map((b) => (
            <li key={`${b.from}:${b.line}`}>
              <SearchHitButton name={displayName(b.from)} line={b.line} text={b.text} ranges={[]} onOpen={() => app?.openAt(b.from, b.line, title)} />
            </li>
          ))}
        </ul>
      )}
      {!failed && (
        <>
          <h3 className="knowledge-sub">Unlinked mentions</h3>
          {error && (
            <p className="form-error small" role="alert">
              {error}
            </p>
          )}
          {mentions === null ? (
            <p className="muted small">Looking for mentions…</p>
          ) : mentions.length === 0 ? (
            <p className="muted small">No other document names {title} without a link.</p>
          ) : (
            <ul className="knowledge-list" aria-label="Unlinked mentions">
              {mentions.map((m) => (
                <li key={`${m.name}:${m.offset}`} className="mention">
                  <SearchHitButton name={displayName(m.name)} line={m.line} text={m.text} ranges={[]} onOpen={() => app?.openAt(m.name, m.line, m.found)} />
                  <button type="button" className="small-action" disabled={busy !== null} onClick={() => void link(m)} aria-label={`Link the mention in ${displayName(m.name)}, line ${m.line}`}>
                    Link
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </aside>
  );
}
