/**
 * Find and replace over plain text (the source view's Markdown, or the text
 * of one block of the rich view). Matches never overlap; "whole word" means
 * the match is not preceded or followed by a letter, digit or "_".
 */
export interface FindOptions {
  matchCase: boolean;
  wholeWord: boolean;
}

export interface Match {
  start: number;
  end: number;
}

const wordChar = /[\p{L}\p{N}\p{M}_]/u;

function isWordAt(text: string, index: number): boolean {
  if (index < 0 || index >= text.length) return false;
  // A letter outside the BMP: look at the whole code point.
  const code = text.codePointAt(index)!;
  if (code >= 0xdc00 && code <= 0xdfff && index > 0) return wordChar.test(String.fromCodePoint(text.codePointAt(index - 1)!));
  return wordChar.test(String.fromCodePoint(code));
}

/** Every match of `query` in `text`, in order; at most `limit` of them. */
export function findMatches(text: string, query: string, options: FindOptions, limit = 10000): Match[] {
  if (!query) return [];
  const haystack = options.matchCase ? text : text.toLowerCase();
  const needle = options.matchCase ? query : query.toLowerCase();
  // Lower-casing can change a string's length (İ); then fall back to a case-insensitive expression.
  if (haystack.length !== text.length || needle.length !== query.length) return findByRegExp(text, query, options, limit);
  const matches: Match[] = [];
  for (let at = haystack.indexOf(needle); at >= 0 && matches.length < limit; at = haystack.indexOf(needle, at)) {
    const end = at + needle.length;
    if (!options.wholeWord || (!isWordAt(text, at - 1) && !isWordAt(text, end))) {
      matches.push({ start: at, end });
      at = end;
    } else {
      at += 1;
    }
  }
  return matches;
}

function findByRegExp(text: string, query: string, options: FindOptions, limit: number): Match[] {
  const pattern = new RegExp(query.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), options.matchCase ? 'gu' : 'giu');
  const matches: Match[] = [];
  for (const m of text.matchAll(pattern)) {
    const start = m.index!;
    const end = start + m[0].length;
    if (options.wholeWord && (isWordAt(text, start - 1) || isWordAt(text, end))) continue;
    matches.push({ start, end });
    if (matches.length >= limit) break;
  }
  return matches;
}

/** `text` with every match replaced (the replacement is taken literally), and how many there were. */
export function replaceAll(text: string, query: string, replacement: string, options: FindOptions): { text: string; count: number } {
  const matches = findMatches(text, query, options, Infinity);
  if (!matches.length) return { text, count: 0 };
  let out = '';
  let last = 0;
  for (const m of matches) {
    out += text.slice(last, m.start) + replacement;
    last = m.end;
  }
  return { text: out + text.slice(last), count: matches.length };
}

/** The match to show after `position` going forward (or before it going back), wrapping around. */
export function nextMatch(matches: readonly Match[], position: number, backward: boolean): number {
  if (!matches.length) return -1;
  if (backward) {
    for (let i = matches.length - 1; i >= 0; i--) if (matches[i].start < position) return i;
    return matches.length - 1;
  }
  const i = matches.findIndex((m) => m.start >= position);
  return i >= 0 ? i : 0;
}
