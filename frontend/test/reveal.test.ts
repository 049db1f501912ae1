import { describe, expect, test } from 'vitest';
import { sourceHit } from '../src/lib/reveal';

describe('sourceHit', () => {
  test.each([
    { name: 'the first word of the query on the hit line', text: 'alpha\nbeta kernel gamma\nkernel\n', line: 2, query: 'kern', hit: { from: 11, to: 17 } },
    { name: 'the whole line when the word is not on it', text: 'alpha\nbeta gamma\n', line: 2, query: 'kernel', hit: { from: 6, to: 16 } },
    { name: 'the last line, with no line end after it', text: 'one\ntwo kernel', line: 2, query: 'kernel', hit: { from: 8, to: 14 } },
    { name: 'nothing for a line past the end (the text changed since it was indexed)', text: 'kernel one\nkernel two', line: 4, query: 'kernel', hit: null },
  ])('$name', ({ text, line, query, hit }) => {
    expect(sourceHit(text, line, query)).toEqual(hit);
  });
});
