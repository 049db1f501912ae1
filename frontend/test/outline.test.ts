import { describe, expect, it } from 'vitest';
import { markdownHeadings } from '../src/lib/outline';

describe('markdownHeadings', () => {
  const cases: Array<{ what: string; source: string; expected: Array<[number, string, number]> }> = [
    { what: 'ATX headings with closing hashes', source: '# One\ntext\n## Two ##\n', expected: [[1, 'One', 0], [2, 'Two', 11]] },
    { what: 'setext headings', source: 'Title\n=====\n\nSub\n---\n', expected: [[1, 'Title', 0], [2, 'Sub', 13]] },
    { what: 'nothing inside fenced code', source: '```\n# not\n```\n~~~~\n## no\n~~~~\n# yes\n', expected: [[1, 'yes', 30]] },
    { what: 'a shorter fence does not close a longer one', source: '~~~~\n~~~\n# no\n', expected: [] },
    { what: 'a hash without a space is text', source: '#tag\n#\n', expected: [[1, '', 5]] },
    { what: 'a list item over "---" is no heading', source: '- item\n---\n', expected: [] },
    { what: 'CRLF line ends', source: '# A\r\nB\r\n==\r\n', expected: [[1, 'A', 0], [1, 'B', 5]] },
  ];
  for (const c of cases) {
    it(c.what, () => expect(markdownHeadings(c.source).map((h) => [h.level, h.text, h.offset])).toEqual(c.expected));
  }
});
