/**
 * The lines of a Markdown text as the link, tag and mention finders read
 * them: front matter and fenced code are skipped (indented code is read as
 * text: it cannot be told from a list item's continuation without a parser), and inside a line inline
 * code spans are blanked out (same length, so offsets stay those of the
 * text). Cheap enough to run over every document of a collection: one pass,
 * no parser.
 *
 *   proseLines("a `#x` b\n```\n#y\n```\n") => [{ line: 1, start: 0, text: "a `#x` b", masked: "a       b" }]
 */
export interface ProseLine {
  /** 1-based line number. */
  line: number;
  /** Offset of the line's first character in the whole text. */
  start: number;
  /** The line as written (without its line end). */
  text: string;
  /** The line with code spans replaced by spaces. */
  masked: string;
}

const fenceOpen = /^ {0,3}(`{3,}|~{3,})/;

/** Replaces the stretch [from, to) of `s` with spaces. */
export function blank(s: string, from: number, to: number): string {
  return s.slice(0, from) + ' '.repeat(to - from) + s.slice(to);
}

/** Blanks out inline code spans: a run of backticks up to the next run of the same length. */
export function maskCode(line: string): string {
  if (!line.includes('`')) return line;
  let out = line;
  const runs = /`+/g;
  for (let m = runs.exec(line); m; m = runs.exec(line)) {
    const ticks = m[0];
    const close = new RegExp(`(?<!\`)${ticks}(?!\`)`, 'g');
    close.lastIndex = m.index + ticks.length;
    const end = close.exec(line);
    if (!end) continue;
    out = blank(out, m.index, end.index + ticks.length);
    runs.lastIndex = end.index + ticks.length;
  }
  return out;
}

/** The lines outside front matter and fenced code, with code spans blanked. */
export function proseLines(content: string): ProseLine[] {
  const out: ProseLine[] = [];
  let fence: string | null = null;
  let lineNo = 0;
  let inFrontMatter = content.startsWith('---\n') || content.startsWith('---\r\n');
  for (let start = 0; start <= content.length; ) {
    let end = content.indexOf('\n', start);
    if (end < 0) end = content.length;
    lineNo++;
    const text = content.slice(start, end).replace(/\r$/, '');
    const next = end + 1;
    if (inFrontMatter) {
      if (lineNo > 1 && (text === '---' || text === '...')) inFrontMatter = false;
    } else if (fence) {
      const close = fenceOpen.exec(text);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && text.trim() === close[1]) fence = null;
    } else {
      const open = fenceOpen.exec(text);
      if (open && !(open[1][0] === '`' && text.slice(open[0].length).includes('`'))) fence = open[1];
      else out.push({ line: lineNo, start, text, masked: maskCode(text) });
    }
    if (end === content.length) break;
    start = next;
  }
  return out;
}

const maxLine = 200;

/** A line as shown in a list of hits: trimmed and cut to a readable length around `at`. */
export function shownLine(text: string, at = 0): string {
  const trimmed = text.trim();
  if (trimmed.length <= maxLine) return trimmed;
  const from = Math.max(0, Math.min(at - 60, trimmed.length - maxLine));
  return (from > 0 ? '…' : '') + trimmed.slice(from, from + maxLine) + (from + maxLine < trimmed.length ? '…' : '');
}
