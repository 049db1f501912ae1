import { useMemo, useState } from 'react';
import { type DiffLine, lineDiff, type Merge, mergedText, mergeThree, type Pick } from '../lib/merge';
import { Dialog } from './Dialog';
import './local.css';

interface Props {
  name: string;
  /** The other side's version, or null when the document was deleted there. */
  theirs: string | null;
  mine: string;
  /** The version both sides started from. */
  base: string | null;
  copyError: string | null;
  onCopy(): void;
  onTheirs(): void;
  onMine(): void;
  /** Save this merged text (through the usual conflict check against the server's version). */
  onMerged(text: string): void;
}

/** Runs of more unchanged lines than this are folded. */
const foldAfter = 3;
const maxLines = 2000;

/**
 * The conflict dialog, for changes to the same lines on both sides: what
 * each side changed against the version both started from, and the ways
 * out. The first and marked action keeps both sides' changes; none that
 * throws away the other side's work is the default.
 */
export function ConflictDialog(props: Props) {
  const { name, theirs, mine, base } = props;
  const [merging, setMerging] = useState(false);
  const origin = base ?? '';
  const theirChanges = useMemo(() => (theirs === null ? [] : lineDiff(origin, theirs)), [origin, theirs]);
  const myChanges = useMemo(() => lineDiff(origin, mine), [origin, mine]);
  const merge = useMemo(() => (theirs !== null ? mergeThree(origin, theirs, mine) : null), [origin, theirs, mine]);

  return (
    <Dialog title={merging ? 'Merge the two versions' : 'Changed elsewhere'} wide>
      {merging && merge ? (
        <MergeView merge={merge} onBack={() => setMerging(false)} onSave={props.onMerged} />
      ) : (
        <>
          <p>
            {theirs === null
              ? `"${name}" was deleted on the server after you opened it. Your changes are not saved yet.`
              : `"${name}" was changed on the server after you opened it, in the same lines as your changes. Your changes are not saved yet; nothing was overwritten.`}
          </p>
          {theirs !== null && <DiffView title="Changed on the server" testId="conflict-theirs" lines={theirChanges} />}
          <DiffView title="Changed by you" testId="conflict-mine" lines={myChanges} />
          {props.copyError && (
            <p className="form-error" role="alert">
              Could not save the copy: {props.copyError}
            </p>
          )}
          <div className="dialog-actions">
            {merge && (
              <button type="button" className="primary" data-autofocus onClick={() => props.onMerged(bothKept(merge))}>
                Keep both
              </button>
            )}
            {merge && (
              <button type="button" onClick={() => setMerging(true)}>
                Merge…
              </button>
            )}
            <button type="button" className={merge ? undefined : 'primary'} data-autofocus={merge ? undefined : true} onClick={props.onCopy}>
              Save mine as a copy
            </button>
            <button type="button" onClick={props.onMine}>
              Keep mine
            </button>
            <button type="button" onClick={props.onTheirs}>
              {theirs === null ? 'Discard mine' : 'Take theirs'}
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}

/** Every change of both sides: where both changed the same lines, theirs and then mine. */
function bothKept(merge: Merge): string {
  let text = '';
  for (const region of merge.regions) {
    if (region.kind === 'ok') text += region.text;
    else text += withEnd(region.theirs) + region.mine;
  }
  return text;
}

/** A piece followed by another starts the other on a line of its own. */
function withEnd(piece: string): string {
  return piece === '' || piece.endsWith('\n') ? piece : piece + '\n';
}

const marker: Record<DiffLine['kind'], string> = { same: ' ', theirs: '−', mine: '+' };
const label: Record<DiffLine['kind'], string | undefined> = { same: undefined, theirs: 'removed', mine: 'added' };

/** Lines removed ("−") and added ("+") between two texts: one side's changes against the base, or a version against the current text. */
export function DiffView({ title, testId, lines }: { title: string; testId: string; lines: DiffLine[] }) {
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
      <h3 className="diff-title">{title}</h3>
      <pre className="diff" data-testid={testId}>
        {rows.map((row, i) =>
          row.kind === 'fold' ? (
            <div key={i} className="diff-fold muted">
              … {row.count} unchanged {row.count === 1 ? 'line' : 'lines'} …
            </div>
          ) : (
            <div key={i} className={row.kind === 'same' ? 'diff-same' : row.kind === 'mine' ? 'diff-added' : 'diff-removed'} data-kind={label[row.kind] ?? 'same'}>
              <span className="diff-marker" aria-label={label[row.kind]}>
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
