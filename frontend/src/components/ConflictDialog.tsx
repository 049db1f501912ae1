import { useMemo, useState } from 'react';
import { type DiffLine, lineDiff, type Merge, mergedText, mergeThree, type Pick } from '../lib/merge';
import { Dialog } from './Dialog';
import './local.css';

interface Props {
  name: string;
  /** The server's version, or null when the document was deleted there. */
  theirs: string | null;
  mine: string;
  /** The version this editor loaded or last saved: the base of the merge. */
  base: string | null;
  copyError: string | null;
  onCopy(): void;
  onTheirs(): void;
  onMine(): void;
  /** Save this merged text (through the usual conflict check, with theirs as its base). */
  onMerged(text: string): void;
}

/** Runs of more unchanged lines than this are folded. */
const foldAfter = 3;
const maxLines = 2000;

/** The conflict dialog: the differences marked line by line, and the merge. */
export function ConflictDialog(props: Props) {
  const { name, theirs, mine, base } = props;
  const [merging, setMerging] = useState(false);
  const diff = useMemo(() => (theirs === null ? [] : lineDiff(theirs, mine)), [theirs, mine]);
  const merge = useMemo(() => (merging && theirs !== null ? mergeThree(base ?? '', theirs, mine) : null), [merging, base, theirs, mine]);

  return (
    <Dialog title={merging ? 'Merge the two versions' : 'Changed elsewhere'} wide>
      {merge ? (
        <MergeView merge={merge} onBack={() => setMerging(false)} onSave={props.onMerged} />
      ) : (
        <>
          <p>
            {theirs === null
              ? `"${name}" was deleted on the server after you opened it. Your changes are not saved yet.`
              : `"${name}" was changed on the server after you opened it. Your changes are not saved yet; nothing was overwritten.`}
          </p>
          {theirs !== null && <DiffView lines={diff} />}
          {props.copyError && (
            <p className="form-error" role="alert">
              Could not save the copy: {props.copyError}
            </p>
          )}
          <div className="dialog-actions">
            <button type="button" onClick={props.onCopy}>
              Save mine as a copy
            </button>
            <button type="button" onClick={props.onTheirs}>
              {theirs === null ? 'Discard mine' : 'Take theirs'}
            </button>
            {theirs !== null && (
              <button type="button" onClick={() => setMerging(true)}>
                Merge…
              </button>
            )}
            <button type="button" className="primary" onClick={props.onMine}>
              Keep mine
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}

const marker: Record<DiffLine['kind'], string> = { same: ' ', theirs: '−', mine: '+' };

function DiffView({ lines }: { lines: DiffLine[] }) {
  const rows: Array<DiffLine | { kind: 'fold'; count: number }> = [];
  for (let i = 0; i < lines.length && rows.length < maxLines; ) {
    if (lines[i].kind !== 'same') {
      rows.push(lines[i++]);
      continue;
    }
    let j = i;
    while (j < lines.length && lines[j].kind === 'same') j++;
    const run = j - i;
    if (run > 2 * foldAfter + 1) {
      if (i > 0) rows.push(...lines.slice(i, i + foldAfter));
      rows.push({ kind: 'fold', count: run - (i > 0 ? foldAfter : 0) - (j < lines.length ? foldAfter : 0) });
      if (j < lines.length) rows.push(...lines.slice(j - foldAfter, j));
    } else rows.push(...lines.slice(i, j));
    i = j;
  }
  return (
    <div className="diff-box">
      <p className="muted small diff-legend">
        <span className="diff-theirs">− only on the server (theirs)</span> <span className="diff-mine">+ only in this editor (mine)</span>
      </p>
      <pre className="diff" data-testid="conflict-diff">
        {rows.map((row, i) =>
          row.kind === 'fold' ? (
            <div key={i} className="diff-fold muted">
              … {row.count} unchanged {row.count === 1 ? 'line' : 'lines'} …
            </div>
          ) : (
            <div key={i} className={`diff-${row.kind}`} data-kind={row.kind}>
              <span className="diff-marker" aria-label={row.kind === 'same' ? undefined : row.kind === 'mine' ? 'only mine' : 'only theirs'}>
                {marker[row.kind]}
              </span>{' '}
              {row.text.replace(/\r?\n$/, '')}
            </div>
          ),
        )}
        {rows.length >= maxLines && <div className="diff-fold muted">… (more differences not shown)</div>}
      </pre>
    </div>
  );
}

function MergeView({ merge, onBack, onSave }: { merge: Merge; onBack(): void; onSave(text: string): void }) {
  const conflicts = merge.regions.filter((r) => r.kind === 'conflict').length;
  const [picks, setPicks] = useState<Array<Pick | undefined>>(() => Array(conflicts).fill(undefined));
  const result = mergedText(merge, picks);
  let n = 0;
  return (
    <>
      <p role="status">
        {merge.clean
          ? 'The two versions changed different places: both changes are kept. Check the merged text and save it.'
          : `${conflicts} ${conflicts === 1 ? 'place was' : 'places were'} changed on both sides. Pick a version for each; every other change is kept.`}
      </p>
      <div className="merge" data-testid="merge-view">
        {merge.regions.map((region, i) => {
          if (region.kind === 'ok') return <pre key={i} className="merge-ok">{clipLines(region.text)}</pre>;
          const index = n++;
          const pick = picks[index];
          const choose = (p: Pick) => setPicks((old) => old.map((v, k) => (k === index ? p : v)));
          return (
            <fieldset key={i} className="merge-conflict" data-testid="merge-conflict">
              <legend>Changed on both sides ({index + 1} of {conflicts})</legend>
              <label className={pick === 'theirs' ? 'picked' : undefined}>
                <input type="radio" name={`merge-${index}`} checked={pick === 'theirs'} onChange={() => choose('theirs')} /> Theirs (on the server)
                <pre className="diff-theirs">{region.theirs === '' ? '(deleted)' : region.theirs}</pre>
              </label>
              <label className={pick === 'mine' ? 'picked' : undefined}>
                <input type="radio" name={`merge-${index}`} checked={pick === 'mine'} onChange={() => choose('mine')} /> Mine (in this editor)
                <pre className="diff-mine">{region.mine === '' ? '(deleted)' : region.mine}</pre>
              </label>
            </fieldset>
          );
        })}
      </div>
      <div className="dialog-actions">
        <button type="button" onClick={onBack}>
          Back
        </button>
        <button type="button" className="primary" disabled={result === null} onClick={() => result !== null && onSave(result)}>
          Save merged
        </button>
      </div>
    </>
  );
}

/** Long stretches that both sides kept are shown by their first and last lines. */
function clipLines(text: string): string {
  const lines = text.split(/(?<=\n)/);
  if (lines.length <= 8) return text;
  return lines.slice(0, 3).join('') + `… ${lines.length - 6} unchanged lines …\n` + lines.slice(-3).join('');
}
