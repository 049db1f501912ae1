import { describe, expect, test } from 'vitest';
import { fromMarkdown } from 'mdast-util-from-markdown';
import { formulaProblem, mathFromMarkdown, mathSyntax } from '../src/lib/math-syntax';

interface Node {
  type: string;
  value?: string;
  display?: boolean;
  children?: Node[];
}

/** The formulas of `markdown`, each as "inline:…" or "display:…", in order. */
function formulas(markdown: string): string[] {
  const found: string[] = [];
  const walk = (node: Node) => {
    if (node.type === 'inkroveMath') found.push(`${node.display ? 'display' : 'inline'}:${node.value}`);
    node.children?.forEach(walk);
  };
  walk(fromMarkdown(markdown, { extensions: [mathSyntax], mdastExtensions: [mathFromMarkdown] }) as Node);
  return found;
}

describe('math delimiters', () => {
  const cases: Array<{ what: string; md: string; expected: string[] }> = [
    { what: 'inline', md: 'Euler: $e^{i\\pi} + 1 = 0$.', expected: ['inline:e^{i\\pi} + 1 = 0'] },
    { what: 'a single character', md: '$x$', expected: ['inline:x'] },
    { what: 'display on one line', md: 'see $$\\int_0^1 x\\,dx$$ here', expected: ['display:\\int_0^1 x\\,dx'] },
    { what: 'display over lines, with the spaces and line ends around it', md: '$$\n\\sum_{i=1}^n i\n$$', expected: ['display:\n\\sum_{i=1}^n i\n'] },
    { what: 'display with spaces inside the dollars', md: '$$ a $$', expected: ['display: a '] },
    { what: 'two on a line', md: '$a$ and $b$', expected: ['inline:a', 'inline:b'] },
    { what: 'Markdown signs inside are TeX', md: '$a*b*c_1 + d_2$', expected: ['inline:a*b*c_1 + d_2'] },
    { what: 'backslashes kept', md: '$a\\,b \\; c$', expected: ['inline:a\\,b \\; c'] },
    { what: 'an escaped dollar inside does not close', md: '$a\\$b$', expected: ['inline:a\\$b'] },
    { what: 'an escaped dollar outside is a dollar', md: '\\$x$ and \\$y\\$', expected: [] },
    { what: 'currency', md: 'It costs $5 and $6 today.', expected: [] },
    { what: 'amounts with a closing dollar before a digit', md: 'From $20,000 to $30,000.', expected: [] },
    { what: 'a space after the opening dollar', md: '$ x$', expected: [] },
    { what: 'a space before the closing dollar', md: '$x $', expected: [] },
    { what: 'a digit after the closing dollar', md: '$x$5', expected: [] },
    { what: 'never closed', md: 'a $x', expected: [] },
    { what: 'empty display', md: '$$ $$', expected: [] },
    { what: 'three dollars', md: '$$$x$$$', expected: [] },
    { what: 'in a code span', md: 'code `$x$` here', expected: [] },
    { what: 'a code span inside is TeX', md: '$a `b$ c`', expected: ['inline:a `b'] },
    { what: 'in a fenced code block', md: '```\n$x$\n```', expected: [] },
    { what: 'in an indented code block', md: '    $x$', expected: [] },
    { what: 'in a heading and a quote', md: '# $h$\n\n> $q$', expected: ['inline:h', 'inline:q'] },
    { what: 'a blank line ends the attempt', md: '$$\na\n\nb\n$$', expected: [] },
  ];
  test.each(cases)('$what', ({ md, expected }) => {
    expect(formulas(md)).toEqual(expected);
  });
});

describe('a formula that would not read back', () => {
  const cases: Array<{ value: string; display: boolean; reads: boolean }> = [
    { value: 'x^2', display: false, reads: true },
    { value: ' x', display: false, reads: false },
    { value: 'a$b', display: false, reads: false },
    { value: 'a\\$b', display: false, reads: true },
    { value: '\n\\frac12\n', display: true, reads: true },
    { value: 'a\n\nb', display: true, reads: false },
    { value: '', display: false, reads: false },
  ];
  test.each(cases)('$value (display: $display)', ({ value, display, reads }) => {
    expect(formulaProblem(value, display) === null).toBe(reads);
  });
});
