import './local.css';
import type { DraftRecord } from '../lib/drafts';

/** The offer to restore a draft kept in the browser, and notes about drafts elsewhere. */
export function DraftOffer(props: { draft: DraftRecord; baseChanged: boolean; onRestore(): void; onDiscard(): void }) {
  const when = new Date(props.draft.at).toLocaleString();
  return (
    <div className="note draft-offer" role="alert" data-testid="draft-offer">
      <span>
        Unsaved changes from {when} are kept in this browser.
        {props.baseChanged && ' The document changed on the server since: restoring them leads to the conflict dialog.'}
      </span>
      <button type="button" className="primary" onClick={props.onRestore}>
        Restore
      </button>
      <button type="button" onClick={props.onDiscard}>
        Discard
      </button>
    </div>
  );
}

export function DraftElsewhere(props: { count: number }) {
  return (
    <div className="note" role="status">
      {props.count === 1 ? 'Another open tab has' : `${props.count} other open tabs have`} unsaved changes to this document; they are kept
      separately and are not overwritten.
    </div>
  );
}
