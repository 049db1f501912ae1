/**
 * YAML front matter is kept out of the WYSIWYG editor: it is split off before
 * a document is loaded and put back byte for byte when it is saved.
 *
 * A front matter block starts with a line "---" as the very first line of the
 * document and ends with the next line that is "---" or "..." (YAML's
 * document end marker). Line ends may be "\n" or "\r\n".
 *
 *   splitFrontMatter("---\ntitle: A\n---\n# Hi\n")
 *     => { frontMatter: "---\ntitle: A\n---\n", body: "# Hi\n" }
 *
 * joinFrontMatter(splitFrontMatter(x)) === x for every text x.
 */
export interface SplitDocument {
  /** The raw block including both delimiter lines and the line end after the closer; "" when absent. */
  frontMatter: string;
  body: string;
}

const opener = /^---[ \t]*\r?\n/;
const closer = /^(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/gm;

export function splitFrontMatter(text: string): SplitDocument {
  const open = opener.exec(text);
  if (!open) return { frontMatter: '', body: text };
  closer.lastIndex = open[0].length;
  for (let match = closer.exec(text); match; match = closer.exec(text)) {
    // The regex is multi-line: accept only matches that start a line.
    if (match.index === open[0].length || text[match.index - 1] === '\n') {
      const end = match.index + match[0].length;
      return { frontMatter: text.slice(0, end), body: text.slice(end) };
    }
    if (match[0].length === 0) closer.lastIndex++;
  }
  // An unterminated block is ordinary Markdown (a thematic break), not front matter.
  return { frontMatter: '', body: text };
}

export function joinFrontMatter(doc: SplitDocument): string {
  return doc.frontMatter + doc.body;
}
