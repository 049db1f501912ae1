/**
 * Wiki links: "[[name]]" and "[[name|label]]" link to the document
 * "name.md". They are not CommonMark: the Markdown parser reads them as text,
 * and the editor turns that text into links and writes them back as written.
 *
 *   parseWikiLink("[[roadmap|the plan]]") => { target: "roadmap", label: "the plan" }
 *   wikiLinkDocument("roadmap") => "roadmap.md"
 */
export const wikiLinkPattern = /\[\[([^[\]|\n]+)(?:\|([^[\]\n]+))?\]\]/g;

export function parseWikiLink(raw: string): { target: string; label: string } | null {
  const match = /^\[\[([^[\]|\n]+)(?:\|([^[\]\n]+))?\]\]$/.exec(raw);
  if (!match) return null;
  const target = match[1].trim();
  return target ? { target, label: (match[2] ?? match[1]).trim() } : null;
}

/** The document a wiki link opens: its target with ".md" added (and any "#heading" dropped). */
export function wikiLinkDocument(target: string): string {
  const name = target.replace(/#.*$/, '').trim();
  return name.endsWith('.md') ? name : name + '.md';
}

/** The stretches of `text` that are wiki links, as [start, end) pairs. */
export function wikiLinkRanges(text: string): Array<[number, number]> {
  const ranges: Array<[number, number]> = [];
  wikiLinkPattern.lastIndex = 0;
  for (let m = wikiLinkPattern.exec(text); m; m = wikiLinkPattern.exec(text)) {
    if (parseWikiLink(m[0])) ranges.push([m.index, m.index + m[0].length]);
  }
  return ranges;
}
