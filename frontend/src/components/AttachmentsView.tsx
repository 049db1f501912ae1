import { useCallback, useEffect, useState } from 'react';
import type { Api } from '../lib/api';
import { attachmentLink, attachmentOverview, type AttachmentOverview, deleteAttachment, formatSize, listAttachments } from '../lib/attachments';
import { displayName, hashForName } from '../lib/names';
import { readTexts } from '../lib/search-store';
import { Dialog } from './Dialog';
import './attachments.css';

type State = { kind: 'loading' } | { kind: 'off' } | { kind: 'failed'; message: string } | { kind: 'ready'; overview: AttachmentOverview };

/** The stored pictures and PDFs: size, the notes that use each, and Delete for those no note uses. */
export function AttachmentsView(props: { api: Api; files: readonly string[]; onOpen(name: string): void; onClose(): void }) {
  const { api, files } = props;
  const [state, setState] = useState<State>({ kind: 'loading' });
  const [problem, setProblem] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      const overview = await attachmentOverview(() => listAttachments(), files, readTexts, (name) => api.read(name));
      setState(overview ? { kind: 'ready', overview } : { kind: 'off' });
    } catch (err) {
      setState({ kind: 'failed', message: err instanceof Error ? err.message : String(err) });
    }
  }, [api, files]);
  useEffect(() => void load(), [load]);

  const remove = async (name: string) => {
    try {
      await deleteAttachment(name);
      setProblem(null);
    } catch (err) {
      setProblem(`Could not delete ${name}: ${err instanceof Error ? err.message : String(err)}`);
    }
    await load();
  };

  return (
    <Dialog title="Attachments" wide onClose={props.onClose}>
      {state.kind === 'loading' && <p className="muted">Loading…</p>}
      {state.kind === 'off' && (
        <p>
          Attachments are turned off on this server. Start it with <code>INKROVE_ATTACHMENTS=on</code> to paste and drop pictures and PDFs into
          notes; they are kept in the folder <code>attachments</code> beside the notes.
        </p>
      )}
      {state.kind === 'failed' && <p className="error-text" role="alert">Could not list the attachments: {state.message}</p>}
      {problem && <p className="error-text" role="alert">{problem}</p>}
      {state.kind === 'ready' && state.overview.rows.length === 0 && <p className="muted">No attachments yet. Paste or drop a picture or a PDF into a note.</p>}
      {state.kind === 'ready' && state.overview.unread.length > 0 && (
        <p className="muted small">Some notes could not be read ({state.overview.unread.join(', ')}), so nothing can be deleted now.</p>
      )}
      {state.kind === 'ready' && state.overview.rows.length > 0 && (
        <table className="attachments">
          <thead>
            <tr>
              <th scope="col">File</th>
              <th scope="col">Size</th>
              <th scope="col">Used in</th>
              <th scope="col" aria-label="Action" />
            </tr>
          </thead>
          <tbody>
            {state.overview.rows.map((row) => (
              <tr key={row.name}>
                <td>
                  <a href={attachmentLink(row.name)} target="_blank" rel="noopener noreferrer">
                    {row.name}
                  </a>
                </td>
                <td>{formatSize(row.size)}</td>
                <td>
                  {row.usedIn.length === 0 ? (
                    <span className="muted">no note</span>
                  ) : (
                    row.usedIn.map((note, i) => (
                      <span key={note}>
                        {i > 0 && ', '}
                        <a href={hashForName(note)} onClick={() => props.onOpen(note)}>
                          {displayName(note)}
                        </a>
                      </span>
                    ))
                  )}
                </td>
                <td>
                  {row.usedIn.length === 0 && state.overview.unread.length === 0 && (
                    <button type="button" aria-label={`Delete ${row.name}`} onClick={() => void remove(row.name)}>
                      Delete
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Dialog>
  );
}
