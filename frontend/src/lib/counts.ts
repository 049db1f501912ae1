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

/** "1 word, 5 characters" with the plural where it belongs. */
export function countLabel(counts: Counts): string {
  const plural = (n: number, one: string) => `${n.toLocaleString('en')} ${one}${n === 1 ? '' : 's'}`;
  return `${plural(counts.words, 'word')}, ${plural(counts.characters, 'character')}`;
}
