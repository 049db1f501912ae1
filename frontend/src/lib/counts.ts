/**
 * Word and character counts as a writer means them: a word is a run of
 * letters or digits (with inner apostrophes and hyphens: "don't", "e-mail");
 * characters are what the reader sees (a letter with its accents, an emoji),
 * line breaks not counted.
 */
export interface Counts {
  words: number;
  characters: number;
}

const word = /[\p{L}\p{N}\p{M}]+(?:['’\-.][\p{L}\p{N}\p{M}]+)*/gu;
const segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

export function countText(text: string): Counts {
  let words = 0;
  for (const _ of text.matchAll(word)) words++;
  const visible = text.replace(/[\r\n]/g, '');
  let characters = 0;
  if (segmenter && /[^\x20-\x7e]/.test(visible)) {
    for (const _ of segmenter.segment(visible)) characters++;
  } else {
    characters = visible.length;
  }
  return { words, characters };
}

/**
 * `countText` of a long text taken a piece at a time, with `pause` awaited
 * between pieces, so that counting a megabyte (tens of milliseconds) never
 * holds the page: keys pressed meanwhile are handled between pieces. Pieces
 * end at line breaks, which no word crosses and which are not counted.
 * Resolves null when `stale()` turns true (a newer count is wanted).
 */
export async function countTextInPieces(text: string, pause: () => Promise<void>, stale: () => boolean = () => false, pieceChars = 32 * 1024): Promise<Counts | null> {
  const total = { words: 0, characters: 0 };
  for (let start = 0; start < text.length; ) {
    const newline = text.indexOf('\n', start + pieceChars);
    const end = newline < 0 ? text.length : newline + 1;
    const piece = countText(text.slice(start, end));
    total.words += piece.words;
    total.characters += piece.characters;
    start = end;
    if (start < text.length) {
      await pause();
      if (stale()) return null;
    }
  }
  return total;
}

/** "1 word, 5 characters" with the plural where it belongs. */
export function countLabel(counts: Counts): string {
  const plural = (n: number, one: string) => `${n.toLocaleString('en')} ${one}${n === 1 ? '' : 's'}`;
  return `${plural(counts.words, 'word')}, ${plural(counts.characters, 'character')}`;
}
