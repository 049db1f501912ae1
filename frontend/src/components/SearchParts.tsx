/** The markup shared by the indexed and the scanning full-text search dialogs. */

/** The search field; Enter opens the first match (Tab moves through the others). */
export function SearchInput(props: { query: string; onChange(query: string): void; openFirst?: () => void }) {
  return (
    <input
      type="search"
      aria-label="Search text"
      placeholder="Search text…"
      value={props.query}
      onChange={(e) => props.onChange(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && props.openFirst) {
          e.preventDefault();
          props.openFirst();
        }
      }}
    />
  );
}

/** One match: the document, its line (when known) and the line's text with the matches marked. */
export function SearchHitButton(props: { name: string; line: number; text: string; ranges: Array<[number, number]>; onOpen(): void }) {
  return (
    <button type="button" className="hit" onClick={props.onOpen}>
      <span className="hit-name">
        {props.name} {props.line > 0 && <span className="muted">line {props.line}</span>}
      </span>
      <span className="hit-line">{marked(props.text, props.ranges)}</span>
    </button>
  );
}

function marked(text: string, ranges: Array<[number, number]>) {
  const parts: React.ReactNode[] = [];
  let at = 0;
  ranges.forEach(([s, e], i) => {
    if (s < at) return;
    parts.push(text.slice(at, s), <mark key={i}>{text.slice(s, e)}</mark>);
    at = e;
  });
  parts.push(text.slice(at));
  return parts;
}
