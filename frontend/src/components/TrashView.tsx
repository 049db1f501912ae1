import { useEffect, useState } from 'react';
import { trashed, type TrashEntry } from '../lib/history-store';
import { storageError } from '../lib/idb';
import { displayName } from '../lib/names';
import { Dialog } from './Dialog';

const when = (at: number) => new Date(at).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });

/** The documents deleted in this browser in the last 30 days; Restore creates each again under its name. */
export default function TrashView(props: { onRestore(entry: TrashEntry): Promise<string | null>; onClose(): void }) {
  const [entries, setEntries] = useState<TrashEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const load = () =>
    trashed().then(
      (found) => setEntries(found),
      (err) => setError(storageError(err)),
    );
  useEffect(() => void load(), []);

  const restore = async (entry: TrashEntry) => {
    setBusy(true);
    const problem = await props.onRestore(entry);
    setBusy(false);
    setError(problem);
    if (!problem) void load();
  };

  return (
    <Dialog title="Recently deleted" onClose={props.onClose} wide className="finder">
      <p className="muted small">Deleted documents are kept in this browser only, for 30 days.</p>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <ul className="finder-results trash-list" aria-label="Deleted documents">
        {entries === null && !error && <li className="muted">Reading…</li>}
        {entries?.length === 0 && <li className="muted">Nothing was deleted here in the last 30 days.</li>}
        {entries?.map((e) => (
          <li key={e.name} className="trash-entry">
            <span>
              <strong>{displayName(e.name)}</strong> <span className="muted small">deleted {when(e.deletedAt)}</span>
            </span>
            <button type="button" disabled={busy} onClick={() => void restore(e)} aria-label={`Restore ${displayName(e.name)}`}>
              Restore
            </button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
