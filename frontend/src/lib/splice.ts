/**
 * Writes an edited document back into its original Markdown while keeping
 * the source of every top-level block that the edit did not touch, byte for
 * byte.
 *
 * The document is described as a sequence of pieces in order: either an
 * original block kept as it was (by its index), or new Markdown written by
 * the serialiser for a run of changed blocks (ending in one "\n").
 *
 * @param original the original text
 * @param starts   the offset in `original` where each top-level block starts
 *
 * spliceBlocks("a\n\nb\n\nc\n", [0, 3, 6], [{ keep: 0 }, { text: "B\n" }, { keep: 2 }])
 *   => "a\n\nB\n\nc\n"
 */
export type Piece = { keep: number } | { text: string };

export function spliceBlocks(original: string, starts: readonly number[], pieces: readonly Piece[]): string {
  const eol = lineEnd(original);
  // A kept block brings its own source up to the next block, blank lines included.
  const source = (i: number) => original.slice(starts[i], i + 1 < starts.length ? starts[i + 1] : original.length);
  // Parts are joined once at the end: growing one string and looking at its
  // end after every block would copy a large document over and over.
  const parts: string[] = [];
  let tail = '';
  const add = (text: string) => {
    if (text === '') return;
    parts.push(text);
    tail = text.length >= 4 ? text.slice(-4) : (tail + text).slice(-4);
  };
  // Makes sure the next block starts after a blank line.
  const separate = () => {
    if (parts.length === 0 || /\n\r?\n$/.test(tail)) return;
    add(tail.endsWith('\n') ? eol : eol + eol);
  };
  add(starts.length > 0 ? original.slice(0, starts[0]) : '');
  let lastKept = -1;
  for (const piece of pieces) {
    separate();
    if ('keep' in piece) {
      add(source(piece.keep));
      lastKept = piece.keep;
    } else {
      const text = withLineEnd(piece.text, eol);
      add(text.endsWith('\n') ? text : text + eol);
    }
  }
  let out = parts.join('');
  // Blocks dropped at the end must not leave the blank lines that followed the last kept one.
  if (lastKept >= 0 && lastKept < starts.length - 1 && 'keep' in pieces[pieces.length - 1]) out = out.replace(/(?:\r?\n)+$/, eol);
  return out;
}

/** "\r\n" when every line of the text ends so, else "\n": new text follows the document's own line ends. */
export function lineEnd(text: string): '\n' | '\r\n' {
  return text.includes('\r\n') && !/(^|[^\r])\n/.test(text) ? '\r\n' : '\n';
}

/** Text written with "\n" line ends, given the line end `eol`. */
export function withLineEnd(text: string, eol: '\n' | '\r\n'): string {
  return eol === '\n' ? text : text.replace(/\r?\n/g, eol);
}
