import { describe, expect, test } from 'vitest';
import { copyName, documentName, hashForName, linkTarget, nameFromHash } from '../src/lib/names';

describe('document names', () => {
  const cases: Array<{ input: string; name?: string; error?: RegExp }> = [
    { input: 'notes', name: 'notes.md' },
    { input: 'notes.md', name: 'notes.md' },
    { input: '  padded  ', name: 'padded.md' },
    // The server compares the extension byte for byte, so ".MD" is not Markdown to it.
    { input: 'a.MD', name: 'a.MD.md' },
    { input: 'notes.txt', name: 'notes.txt.md' },
    { input: '', error: /Enter a name/ },
    { input: 'a/b', error: /cannot contain/ },
    { input: '..', error: /cannot start with/ },
    { input: '.hidden', error: /cannot start with/ },
  ];
  test.each(cases)('"$input"', ({ input, name, error }) => {
    const result = documentName(input);
    if (name) expect(result).toEqual({ name });
    else expect('error' in result && result.error).toMatch(error!);
  });

  test('the URL fragment carries any name and reads back the same', () => {
    for (const name of ['plain.md', 'with space.md', 'hash#and?query.md', '100%.md', 'ünïcode ✓.md']) {
      expect(nameFromHash(hashForName(name))).toBe(name);
    }
    expect(nameFromHash('')).toBeNull();
    expect(nameFromHash('#/')).toBeNull();
    expect(nameFromHash('#/100%.md')).toBe('100%.md');
    expect(nameFromHash('#/%E0%A4%A')).toBe('%E0%A4%A.md');
    expect(nameFromHash('#/notes')).toBe('notes.md');
  });

  test.each([
    { href: 'other.md', target: { document: 'other.md' } },
    { href: 'other%20notes.md#part', target: { document: 'other notes.md' } },
    { href: '#/c%23.md', target: { document: 'c#.md' } },
    { href: 'https://example.com/a.md', target: { url: 'https://example.com/a.md' } },
    { href: 'mailto:me@example.com', target: { url: 'mailto:me@example.com' } },
    { href: 'sub/other.md', target: { url: 'sub/other.md' } },
    { href: '/abs.md', target: { url: '/abs.md' } },
    { href: 'picture.png', target: { url: 'picture.png' } },
    { href: 'javascript:alert(1)', target: null },
    { href: ' JavaScript:alert(1)', target: null },
    { href: 'data:text/html,<script>alert(1)</script>', target: null },
  ])('a link to "$href" leads to $target', ({ href, target }) => {
    expect(linkTarget(href)).toEqual(target);
  });

  test('a copy gets the first free name', () => {
    expect(copyName('plan.md', new Set())).toBe('plan (copy).md');
    expect(copyName('plan.md', new Set(['plan (copy).md', 'plan (copy 2).md']))).toBe('plan (copy 3).md');
  });
});
