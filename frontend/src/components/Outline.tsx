import { useEffect, useMemo, useState } from 'react';
import type { Controls } from '../editor/markdown-editor';
import type { SourceEditor } from '../editor/source-view';
import { countLabel, countTextInPieces } from '../lib/counts';
import { markdownHeadings } from '../lib/outline';

/** From this length on, the source view's headings are read again only after a pause in the typing. */
const longText = 100_000;

/** The document's headings; a click moves there, the section holding the caret is marked. */
export function Outline({ controls, source, onClose }: { controls: Controls | null; source: SourceEditor | null; onClose(): void }) {
  const [, setTick] = useState(0);
  const [textVersion, setTextVersion] = useState(0);
  // The source view: headings of the text as typed, and the caret as it moves.
  // A caret move does not read the text; in a long text the headings are
  // read again after a pause in the typing.
  useEffect(() => {
    if (!source) return;
    let timer = 0;
    const offText = source.onText(() => {
      clearTimeout(timer);
      if (source.length() > longText) timer = window.setTimeout(() => setTextVersion((v) => v + 1), 300);
      else setTextVersion((v) => v + 1);
    });
    const offSelection = source.onSelection(() => setTick((t) => t + 1));
    return () => {
      clearTimeout(timer);
      offText();
      offSelection();
    };
  }, [source]);
  const sourceHeadings = useMemo(() => (source ? markdownHeadings(source.text()) : []), [source, textVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  const entries: Array<{ level: number; text: string; at: number }> = controls
    ? controls.headings().map((h) => ({ level: h.level, text: h.text, at: h.pos }))
    : source
      ? sourceHeadings.map((h) => ({ level: h.level, text: h.text, at: h.offset }))
      : [];
  const caret = controls ? controls.state.selection.from : (source?.selection().from ?? -1);
  let current = -1;
  entries.forEach((h, i) => {
    if (h.at <= caret) current = i;
  });
  const jump = (at: number) => {
    if (controls) return controls.jumpTo(at);
    // Put the heading's line at the top, as the rich view does.
    source?.select(at, at, { focus: true, top: true });
  };
  return (
    <aside className="outline" aria-label="Outline">
      <div className="outline-head">
        <h2>Outline</h2>
        <button type="button" className="icon" aria-label="Close the outline" title="Close the outline" onClick={onClose}>
          ×
        </button>
      </div>
      {entries.length === 0 ? (
        <p className="muted small">No headings yet.</p>
      ) : (
        <ul>
          {entries.map((h, i) => (
            <li key={`${h.at}`} className={`level-${Math.min(h.level, 4)}`}>
              <button type="button" className={i === current ? 'current' : undefined} aria-current={i === current ? 'location' : undefined} onClick={() => jump(h.at)}>
                {h.text || '(untitled)'}
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}

/** Words and characters of the document, and of the selection when there is one; counted after a pause in typing. */
export function Counts({ controls, source }: { controls: Controls | null; source: SourceEditor | null }) {
  const [label, setLabel] = useState('');
  const version = controls?.version;
  useEffect(() => {
    // A newer count makes an older one stop between its pieces.
    let generation = 0;
    const count = async () => {
      const run = ++generation;
      const stale = () => run !== generation;
      const texts = controls ? controls.texts() : source ? sourceTexts(source) : null;
      if (!texts) return;
      const whole = await countTextInPieces(texts.document, nextTask, stale);
      const selected = texts.selection ? await countTextInPieces(texts.selection, nextTask, stale) : null;
      if (!whole || stale()) return;
      setLabel(selected ? `${countLabel(selected)} selected of ${countLabel(whole)}` : countLabel(whole));
    };
    // After the pause, in an idle moment and a piece at a time: counting a
    // long document takes a while (tens of milliseconds at a megabyte), so
    // never on a keystroke.
    let idle = 0;
    let timer = 0;
    const stop = () => {
      generation++;
      clearTimeout(timer);
      cancelIdle(idle);
    };
    const later = () => {
      stop();
      timer = window.setTimeout(() => (idle = whenIdle(() => void count())), 250);
    };
    later();
    if (!source) return stop;
    const unsubscribe = source.onSelection(later);
    return () => {
      stop();
      unsubscribe();
    };
  }, [controls, version, source]);
  return (
    <div className="counts muted small" aria-live="off" data-testid="counts">
      {label}
    </div>
  );
}

const sourceTexts = (source: SourceEditor) => {
  const document = source.text();
  const { from, to } = source.selection();
  return { document, selection: document.slice(from, to) };
};
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const whenIdle = (run: () => void): number => (typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 500 }) : window.setTimeout(run, 0));
const cancelIdle = (id: number) => (typeof cancelIdleCallback === 'function' ? cancelIdleCallback(id) : clearTimeout(id));
