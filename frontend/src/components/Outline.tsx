import { useEffect, useState } from 'react';
import type { Controls } from '../editor/markdown-editor';
import { countLabel, countText } from '../lib/counts';

/** The document's headings; a click moves there, the section holding the caret is marked. */
export function Outline({ controls, onClose }: { controls: Controls | null; onClose(): void }) {
  const headings = controls ? controls.headings() : [];
  const caret = controls ? controls.state.selection.from : -1;
  let current = -1;
  headings.forEach((h, i) => {
    if (h.pos <= caret) current = i;
  });
  return (
    <aside className="outline" aria-label="Outline">
      <div className="outline-head">
        <h2>Outline</h2>
        <button type="button" className="icon" aria-label="Close the outline" title="Close the outline" onClick={onClose}>
          ×
        </button>
      </div>
      {!controls ? (
        <p className="muted small">The outline is shown in the rich text view.</p>
      ) : headings.length === 0 ? (
        <p className="muted small">No headings yet.</p>
      ) : (
        <ul>
          {headings.map((h, i) => (
            <li key={`${h.pos}`} className={`level-${Math.min(h.level, 4)}`}>
              <button type="button" className={i === current ? 'current' : undefined} aria-current={i === current ? 'location' : undefined} onClick={() => controls.jumpTo(h.pos)}>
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
    const timer = setTimeout(count, 250);
    if (!source) return () => clearTimeout(timer);
    source.addEventListener('input', count);
    source.addEventListener('select', count);
    return () => {
      clearTimeout(timer);
      source.removeEventListener('input', count);
      source.removeEventListener('select', count);
    };
  }, [controls, version, source]);
  return (
    <div className="counts muted small" aria-live="off" data-testid="counts">
      {label}
    </div>
  );
}
