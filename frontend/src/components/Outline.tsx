import { useEffect, useState } from 'react';
import type { Controls } from '../editor/markdown-editor';
import { countLabel, countText } from '../lib/counts';
import { markdownHeadings } from '../lib/outline';

/** The document's headings; a click moves there, the section holding the caret is marked. */
export function Outline({ controls, source, onClose }: { controls: Controls | null; source: HTMLTextAreaElement | null; onClose(): void }) {
  const [, setTick] = useState(0);
  // The source view: headings of the text as typed, and the caret as it moves.
  useEffect(() => {
    if (!source) return;
    const update = () => setTick((t) => t + 1);
    const events = ['input', 'select', 'keyup', 'click'];
    for (const e of events) source.addEventListener(e, update);
    return () => {
      for (const e of events) source.removeEventListener(e, update);
    };
  }, [source]);
  const entries: Array<{ level: number; text: string; at: number }> = controls
    ? controls.headings().map((h) => ({ level: h.level, text: h.text, at: h.pos }))
    : source
      ? markdownHeadings(source.value).map((h) => ({ level: h.level, text: h.text, at: h.offset }))
      : [];
  const caret = controls ? controls.state.selection.from : (source?.selectionStart ?? -1);
  let current = -1;
  entries.forEach((h, i) => {
    if (h.at <= caret) current = i;
  });
  const jump = (at: number) => {
    if (controls) return controls.jumpTo(at);
    if (!source) return;
    source.focus();
    source.setSelectionRange(at, at);
    // Put the heading's line at the top, as the rich view does.
    const lineHeight = parseFloat(getComputedStyle(source).lineHeight) || 22;
    source.scrollTop = source.value.slice(0, at).split('\n').length * lineHeight - lineHeight;
    setTick((t) => t + 1);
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
export function Counts({ controls, source }: { controls: Controls | null; source: HTMLTextAreaElement | null }) {
  const [label, setLabel] = useState('');
  const version = controls?.version;
  useEffect(() => {
    const count = () => {
      if (controls) {
        const { document: text, selection } = controls.texts();
        const whole = countLabel(countText(text));
        setLabel(selection ? `${countLabel(countText(selection))} selected of ${whole}` : whole);
      } else if (source) {
        const selected = source.value.slice(source.selectionStart, source.selectionEnd);
        const whole = countLabel(countText(source.value));
        setLabel(selected ? `${countLabel(countText(selected))} selected of ${whole}` : whole);
      }
    };
    // After the pause, in an idle moment: counting a long document takes a
    // while (tens of milliseconds at a megabyte), so never on a keystroke.
    let idle = 0;
    let timer = 0;
    const stop = () => {
      clearTimeout(timer);
      cancelIdle(idle);
    };
    const later = () => {
      stop();
      timer = window.setTimeout(() => (idle = whenIdle(count)), 250);
    };
    later();
    if (!source) return stop;
    source.addEventListener('input', later);
    source.addEventListener('select', later);
    return () => {
      stop();
      source.removeEventListener('input', later);
      source.removeEventListener('select', later);
    };
  }, [controls, version, source]);
  return (
    <div className="counts muted small" aria-live="off" data-testid="counts">
      {label}
    </div>
  );
}

const whenIdle = (run: () => void): number => (typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 500 }) : window.setTimeout(run, 0));
const cancelIdle = (id: number) => (typeof cancelIdleCallback === 'function' ? cancelIdleCallback(id) : clearTimeout(id));
