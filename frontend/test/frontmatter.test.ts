import { describe, expect, test } from 'vitest';
import { joinFrontMatter, splitFrontMatter } from '../src/lib/frontmatter';

const cases: Array<{ what: string; text: string; frontMatter: string }> = [
  { what: 'no front matter', text: '# Hi\n', frontMatter: '' },
  { what: 'simple block', text: '---\ntitle: A\n---\n# Hi\n', frontMatter: '---\ntitle: A\n---\n' },
  { what: 'closed by "..."', text: '---\na: 1\n...\nbody\n', frontMatter: '---\na: 1\n...\n' },
  { what: 'CRLF line ends', text: '---\r\na: 1\r\n---\r\nbody\r\n', frontMatter: '---\r\na: 1\r\n---\r\n' },
  { what: 'empty block', text: '---\n---\nbody', frontMatter: '---\n---\n' },
  { what: 'document is only front matter, no final newline', text: '---\na: 1\n---', frontMatter: '---\na: 1\n---' },
  { what: 'unterminated: a rule, not front matter', text: '---\nnot yaml\n', frontMatter: '' },
  { what: 'not on the first line', text: '\n---\na: 1\n---\n', frontMatter: '' },
  { what: '"---" inside a value line does not close', text: '---\na: x---\nb: 2\n---\nbody\n', frontMatter: '---\na: x---\nb: 2\n---\n' },
  { what: 'a rule later in the body stays in the body', text: '---\na: 1\n---\ntext\n\n---\n\nmore\n', frontMatter: '---\na: 1\n---\n' },
  { what: 'four dashes open nothing', text: '----\na\n---\n', frontMatter: '' },
];

describe('front matter', () => {
  test.each(cases)('$what', ({ text, frontMatter }) => {
    const split = splitFrontMatter(text);
    expect(split.frontMatter).toBe(frontMatter);
    expect(joinFrontMatter(split)).toBe(text);
  });
});
