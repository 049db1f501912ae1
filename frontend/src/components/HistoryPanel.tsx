import { useEffect, useMemo, useState } from 'react';
import { type Version, versionsOf, versionText } from '../lib/history-store';
import { historyLimits } from '../lib/history';
import { textHash } from '../lib/hash';
import { lineDiff } from '../lib/merge';
import { displayName } from '../lib/names';
import { storageError } from '../lib/idb';
import { DiffView } from './ConflictDialog';
import { Dialog } from './Dialog';
import './local.css';

const when = (at: number) => new Date(at).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'medium' });

/**
 * The versions of the open document kept in this browser, newest first;
 * the chosen one is shown as its differences from the current text, and
 * Restore puts it into the editor, to be saved through the usual check.
 */
export default function HistoryPanel(props: { name: string; current: string; onRestore(text: string): void; onClose(): void }) {
  const { name, current } = props;
  const [versions, setVersions] = useState<Version[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Version | null>(null);
  const [text, setText] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    versionsOf(name).then(
      (found) => {
        if (!live) return;
        setVersions(found);
        // The newest differing from the current text is the one most likely wanted.
        const hash = textHash(current);
        setChosen(found.find((v) => v.hash !== hash) ?? found[0] ?? null);
      },
      (err) => live && setError(storageError(err)),
    );
    return () => {
      live = false;
    };
  }, [name, current]);

  useEffect(() => {
    if (!chosen) return;
    let live = true;
    setText(null);
    versionText(chosen.id).then(
      (t) => live && setText(t ?? ''),
      (err) => live && setError(storageError(err)),
    );
    return () => {
      live = false;
    };
  }, [chosen]);

  const diff = useMemo(() => (text === null ? [] : lineDiff(current, text)), [text, current]);
  const same = text !== null && text === current;

  return (
    <Dialog title={`History of ${displayName(name)}`} onClose={props.onClose} wide className="history">
      <p className="muted small">
        Versions are kept in this browser only: the last {historyLimits.perDocument} of each document, at most {mib(historyLimits.perDocumentBytes)} MiB
        each document and {mib(historyLimits.totalBytes)} MiB in all.
      </p>
      {error && (
        <p className="form-error" role="alert">
          The history could not be read: {error}
        </p>
      )}
      {versions?.length === 0 && <p className="muted">No version of this document is kept in this browser yet.</p>}
      {versions && versions.length > 0 && (
        <div className="history-columns">
          <ul className="version-list" aria-label="Versions">
            {versions.map((v) => (
              <li key={v.id}>
                <button type="button" aria-pressed={chosen?.id === v.id} onClick={() => setChosen(v)}>
                  {when(v.at)} <span className="muted">{v.size.toLocaleString()} bytes</span>
                </button>
              </li>
            ))}
          </ul>
          <div className="version-view">
            {text === null ? (
              <p className="muted">Reading the version…</p>
            ) : same ? (
              <p className="muted">This version is the current text.</p>
            ) : (
              <DiffView lines={diff} testId="history-diff" title="Restoring it: − lines of the current text it removes, + lines it brings back" />
            )}
            <div className="dialog-actions">
              <button type="button" onClick={props.onClose}>
                Cancel
              </button>
              <button type="button" className="primary" disabled={text === null || same} onClick={() => text !== null && props.onRestore(text)}>
                Restore this version
              </button>
            </div>
          </div>
        </div>
      )}
    </Dialog>
  );
}

const mib = (bytes: number) => bytes / (1024 * 1024);
