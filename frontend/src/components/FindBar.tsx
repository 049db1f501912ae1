import { useEffect, useRef, useState } from 'react';
import type { Controls } from '../editor/markdown-editor';
import type { SourceEditor } from '../editor/source-view';
import { findMatches, type FindOptions, type Match, nextMatch, replaceAll } from '../lib/find';

/**
 * Find and replace in the open document. In the rich view the editor
 * highlights the matches; in the source view the Markdown is searched and
 * the source view marks them.
 */
export function FindBar(props: {
  controls: Controls | null;
  source: SourceEditor | null;
  replace: boolean;
  focusKey: number;
  onClose(): void;
}) {
  const { controls, source } = props;
  const [query, setQuery] = useState('');
  const [replacement, setReplacement] = useState('');
  const [options, setOptions] = useState<FindOptions>({ matchCase: false, wholeWord: false });
  const [showReplace, setShowReplace] = useState(props.replace);
  const [sourceState, setSourceState] = useState<{ matches: Match[]; current: number }>({ matches: [], current: -1 });
  const [note, setNote] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const rich = controls !== null;

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
    if (props.replace) setShowReplace(true);
  }, [props.focusKey, props.replace]);

  // The rich view: the editor keeps the matches and maps them through edits.
  useEffect(() => {
    if (!controls) return;
    controls.setFind(query, options);
    return () => controls.clearFind();
  }, [controls, query, options]);

  // The source view: matches over its text, recomputed as it is edited.
  useEffect(() => {
    if (rich || !source) return;
    const update = () => {
      const matches = findMatches(source.text(), query, options);
      setSourceState((s) => ({ matches, current: matches.length ? Math.max(0, Math.min(s.current, matches.length - 1)) : -1 }));
    };
    update();
    return source.onText(update);
  }, [rich, source, query, options]);

  useEffect(() => {
    if (rich || !source) return;
    source.showMatches(query ? sourceState.matches : [], sourceState.current);
  }, [rich, source, query, sourceState]);
  useEffect(() => () => source?.showMatches([], -1), [source]);

  const info = controls ? controls.findInfo() : { count: sourceState.matches.length, current: sourceState.current };

  const showSource = (index: number, matches = sourceState.matches) => {
    const m = matches[index];
    if (!source || !m) return;
    setSourceState({ matches, current: index });
    // The find bar keeps the focus.
    source.select(m.start, m.end);
  };

  const step = (backward: boolean) => {
    setNote('');
    if (controls) return controls.findStep(backward);
    const { matches, current } = sourceState;
    if (!matches.length) return;
    const from = current >= 0 ? (backward ? matches[current].start : matches[current].start + 1) : 0;
    showSource(nextMatch(matches, from, backward));
  };

  const replaceOne = () => {
    if (controls) return controls.replaceCurrent(replacement);
    const m = sourceState.matches[sourceState.current];
    if (!source || !m) return step(false);
    source.replace(m.start, m.end, replacement);
    const matches = findMatches(source.text(), query, options);
    if (matches.length) showSource(nextMatch(matches, m.start + replacement.length, false), matches);
  };

  const replaceEvery = () => {
    let count = 0;
    if (controls) count = controls.replaceAll(replacement);
    else if (source) {
      const result = replaceAll(source.text(), query, replacement, options);
      count = result.count;
      if (count) source.edit(result.text);
    }
    setNote(count === 1 ? 'Replaced 1 match' : `Replaced ${count} matches`);
    // The button is disabled now that nothing matches: keep the focus in the bar.
    input.current?.focus();
  };

  const close = () => {
    props.onClose();
    if (controls) controls.focus();
    else source?.focus();
  };

  return (
    <div
      className="find-bar"
      role="search"
      aria-label="Find in document"
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
    >
      <div className="find-row">
        <input
          ref={input}
          type="search"
          aria-label="Find"
          placeholder="Find"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setNote('');
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              step(e.shiftKey);
            }
          }}
        />
        <span className="find-count muted small" role="status">
          {query ? (info.count ? `${info.current + 1} of ${info.count}` : 'No matches') : ''}
        </span>
        <button type="button" onClick={() => step(true)} disabled={!info.count} title="Previous match (Shift+Enter)">
          Previous
        </button>
        <button type="button" onClick={() => step(false)} disabled={!info.count} title="Next match (Enter)">
          Next
        </button>
        <label className="check">
          <input type="checkbox" checked={options.matchCase} onChange={(e) => setOptions({ ...options, matchCase: e.target.checked })} />
          Match case
        </label>
        <label className="check">
          <input type="checkbox" checked={options.wholeWord} onChange={(e) => setOptions({ ...options, wholeWord: e.target.checked })} />
          Whole word
        </label>
        <button type="button" aria-expanded={showReplace} onClick={() => setShowReplace((r) => !r)}>
          Replace…
        </button>
        <button type="button" onClick={close} title="Close (Esc)">
          Close
        </button>
      </div>
      {showReplace && (
        <div className="find-row">
          <input
            type="text"
            aria-label="Replace with"
            placeholder="Replace with"
            value={replacement}
            onChange={(e) => setReplacement(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                replaceOne();
              }
            }}
          />
          <button type="button" onClick={replaceOne} disabled={!info.count}>
            Replace
          </button>
          <button type="button" onClick={replaceEvery} disabled={!info.count}>
            Replace all
          </button>
          {note && <span className="muted small">{note}</span>}
        </div>
      )}
    </div>
  );
}
