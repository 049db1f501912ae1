/**
 * Links between documents, read from the Markdown text: wiki links
 * ("[[name]]", "[[name|label]]"), inline links and reference definitions
 * whose address is another document ("[text](name.md)", "[ref]: name.md").
 * Links in code are not links. Also the plain-text mentions of a document's
 * name (for "unlinked mentions") and the edit that turns one into a link.
 *
 *   extractLinks("See [[plan]] and [x](notes.md).") =>
 *     [{ target: "plan.md", line: 1, text: "See [[plan]] and [x](notes.md)." }, { target: "notes.md", line: 1, ... }]
 */
import { blank, proseLines, shownLine } from './markdown-scan';
import { displayName, linkTarget } from './names';
import { parseWikiLink, wikiLinkDocument, wikiLinkPattern } from './wiki-links';

export interface LinkRef {
  /** The document linked to (a full name ending in ".md"). */
  target: string;
  /** 1-based line of the link. */
  line: number;
  /** That line, as shown in a list. */
  text: string;
}

const inlineLink = /(!?)\[((?:[^\[\]\\]|\\.)*)\]\(\s*(<[^<>\n]*>|[^\s()]+(?:\([^\s()]*\)[^\s()]*)*)(?:\s+(?:"[^"]*"|'[^']*'|\([^)]*\)))?\s*\)/g;
const referenceDefinition = /^ {0,3}\[(?:[^\[\]\\]|\\.)+\]:\s*(<[^<>\n]*>|\S+)/;

/** The document an address names, or null (another site, an image, a file that is not a document). */
function documentOf(address: string): string | null {
  const href = address.startsWith('<') ? address.slice(1, -1) : address;
  const target = linkTarget(href.replace(/^\.\//, ''));
  return target && 'document' in target ? target.document : null;
}

/** Every link to a document in `content`, in the order written. */
export function extractLinks(content: string): LinkRef[] {
  const out: LinkRef[] = [];
  if (!content.includes('[')) return out;
  for (const { line, text, masked } of proseLines(content)) {
    if (!masked.includes('[')) continue;
    const found: Array<{ at: number; target: string }> = [];
    wikiLinkPattern.lastIndex = 0;
    for (let m = wikiLinkPattern.exec(masked); m; m = wikiLinkPattern.exec(masked)) {
      const wiki = parseWikiLink(m[0]);
      if (wiki) found.push({ at: m.index, target: wikiLinkDocument(wiki.target) });
    }
    inlineLink.lastIndex = 0;
    for (let m = inlineLink.exec(masked); m; m = inlineLink.exec(masked)) {
      if (m[1] === '!') continue;
      const target = documentOf(m[3]);
      if (target) found.push({ at: m.index, target });
    }
    const def = referenceDefinition.exec(masked);
    if (def) {
      const target = documentOf(def[1]);
      if (target) found.push({ at: 0, target });
    }
    found.sort((a, b) => a.at - b.at);
    for (const f of found) out.push({ target: f.target, line, text: shownLine(text, f.at) });
  }
  return out;
}

export interface Mention {
  /** 1-based line. */
  line: number;
  /** Offset of the mention in the whole text. */
  offset: number;
  /** The mention as written (its case may differ from the name's). */
  found: string;
  text: string;
}

/** Blanks out what is already a link or an address on a masked line: a mention there is no plain text. */
function maskLinks(masked: string): string {
  let out = masked;
  for (const pattern of [wikiLinkPattern, inlineLink, /<[a-z][a-z0-9+.-]*:[^<>\s]*>/gi, /\bhttps?:\/\/\S+/gi, /\[(?:[^\[\]\\]|\\.)*\](?:\[[^\]]*\])?/g]) {
    pattern.lastIndex = 0;
    for (let m = pattern.exec(out); m; m = pattern.exec(out)) out = blank(out, m.index, m.index + m[0].length);
  }
  const def = referenceDefinition.exec(out);
  if (def) out = blank(out, 0, out.length);
  return out;
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * The places where `content` names the document `name` as plain text (its
 * name without ".md", any case, as a whole word), outside links and code.
 */
export function findMentions(content: string, name: string): Mention[] {
  const title = displayName(name).trim();
  if (title === '') return [];
  const pattern = new RegExp(`(?<![\\p{L}\\p{N}_])${escapeRegExp(title)}(?![\\p{L}\\p{N}_])`, 'giu');
  const lower = title.toLowerCase();
  const out: Mention[] = [];
  if (!content.toLowerCase().includes(lower)) return out;
  for (const { line, start, text, masked } of proseLines(content)) {
    if (!masked.toLowerCase().includes(lower)) continue;
    const plain = maskLinks(masked);
    pattern.lastIndex = 0;
    for (let m = pattern.exec(plain); m; m = pattern.exec(plain)) {
      out.push({ line, offset: start + m.index, found: text.slice(m.index, m.index + m[0].length), text: shownLine(text, m.index) });
    }
  }
  return out;
}

/**
 * `content` with the mention at `offset` turned into a wiki link to `name`,
 * or null when the text there is no longer that mention (changed since).
 *
 *   linkMention("see Plan now", { offset: 4, found: "Plan" }, "Plan.md") => "see [[Plan]] now"
 *   linkMention("see plan now", { offset: 4, found: "plan" }, "Plan.md") => "see [[Plan|plan]] now"
 */
export function linkMention(content: string, mention: Pick<Mention, 'offset' | 'found'>, name: string): string | null {
  const still = findMentions(content, name).some((m) => m.offset === mention.offset && m.found === mention.found);
  if (!still) return null;
  const title = displayName(name);
  const link = mention.found === title ? `[[${title}]]` : `[[${title}|${mention.found}]]`;
  return content.slice(0, mention.offset) + link + content.slice(mention.offset + mention.found.length);
}
