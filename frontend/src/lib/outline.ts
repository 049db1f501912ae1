/**
 * The headings of Markdown source, for the outline in the source view: ATX
 * headings ("## Title", closing #s dropped) and setext headings (a line over
 * "===" or "---"), never inside fenced code. `offset` is where the heading's
 * line starts.
 */
export interface SourceHeading {
  level: number;
  text: string;
  offset: number;
}

export function markdownHeadings(source: string): SourceHeading[] {
  const headings: SourceHeading[] = [];
  let fence: string | null = null;
  let offset = 0;
  let previous: { text: string; offset: number } | null = null;
  for (const line of source.split('\n')) {
    const start = offset;
    offset += line.length + 1;
    const bare = line.replace(/\r$/, '');
    const opener = /^ {0,3}(`{3,}|~{3,})/.exec(bare);
    if (fence) {
      if (opener && opener[1][0] === fence[0] && opener[1].length >= fence.length && bare.trim() === opener[1]) fence = null;
      previous = null;
      continue;
    }
    if (opener) {
      fence = opener[1];
      previous = null;
      continue;
    }
    const atx = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/.exec(bare);
    if (atx) {
      headings.push({ level: atx[1].length, text: (atx[2] ?? '').replace(/^#+$/, ''), offset: start });
      previous = null;
      continue;
    }
    const underline = /^ {0,3}(=+|-+)[ \t]*$/.exec(bare);
    if (underline && previous) {
      headings.push({ level: underline[1][0] === '=' ? 1 : 2, text: previous.text, offset: previous.offset });
      previous = null;
      continue;
    }
    previous = bare.trim() && !/^ {0,3}([-*+>]|\d+[.)])(\s|$)/.test(bare) && !/^( {4}|\t)/.test(bare) ? { text: bare.trim(), offset: start } : null;
  }
  return headings;
}
