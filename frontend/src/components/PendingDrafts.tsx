import { useEffect, useState } from 'react';
import { type DraftRecord } from '../lib/drafts';
import { browserDrafts, onDraftsChanged } from '../lib/drafts-store';
import { displayName, hashForName } from '../lib/names';
import { tabId } from '../lib/tabs';

/**
 * What is not on the server yet: documents with changes kept only in this
 * browser. The open document counts only while the server cannot be reached
 * (otherwise its save status says it all).
 */
export function PendingDrafts(props: { open: string | null; offline: boolean }) {
  const [drafts, setDrafts] = useState<DraftRecord[]>([]);
  useEffect(() => {
    let live = true;
    const load = () =>
      void browserDrafts.all().then(
        ({ drafts: all }) => live && setDrafts(all),
        () => live && setDrafts([]),
      );
    load();
    const stop = onDraftsChanged(load);
    const timer = setInterval(load, 10000);
    return () => {
      live = false;
      stop();
      clearInterval(timer);
    };
  }, []);
  const names = [...new Set(drafts.filter((d) => props.offline || d.name !== props.open).map((d) => d.name))].sort();
  if (names.length === 0) return null;
  const earlier = new Set(drafts.filter((d) => d.tab !== tabId).map((d) => d.name));
  return (
    <div className="banner pending" role="status" data-testid="pending-drafts">
      Not yet on the server (kept in this browser):{' '}
      {names.map((name, i) => (
        <span key={name}>
          {i > 0 && ', '}
          <a href={hashForName(name)}>{displayName(name)}</a>
          {earlier.has(name) && ' (from an earlier session: open it to restore)'}
        </span>
      ))}
    </div>
  );
}
