import { describe, expect, test, vi } from 'vitest';
import { ParseCache } from '../src/editor/parse-cache';
import { parsedTexts } from '../src/editor/markdown-editor';
import { load, typeAfter } from './editor-harness';

const entry = { doc: '{"type":"doc","content":[]}', map: { blocks: [], definitions: [] } };

describe('the cache of parsed texts', () => {
  test.each([
    { name: 'keeps at most the number of entries, dropping the least recently used', puts: ['a', 'b', 'c'], gets: ['a'], more: ['d'], kept: ['a', 'c', 'd'] },
    { name: 'keeps at most the characters, dropping the least recently used', puts: ['aaaa', 'bbbb'], gets: [], more: ['cccc'], kept: ['bbbb', 'cccc'] },
    { name: 'does not keep a text longer than the limit', puts: ['a'], gets: [], more: ['x'.repeat(11)], kept: ['a'] },
    { name: 'putting a text again replaces its entry', puts: ['a', 'b', 'a'], gets: [], more: [], kept: ['a', 'b'] },
  ])('$name', ({ puts, gets, more, kept }) => {
    const cache = new ParseCache({ entries: 3, chars: 10 });
    for (const text of puts) cache.put(text, entry);
    for (const text of gets) cache.get(text);
    for (const text of more) cache.put(text, entry);
    expect(['a', 'b', 'c', 'd', 'aaaa', 'bbbb', 'cccc', 'x'.repeat(11)].filter((t) => cache.get(t))).toEqual(kept);
  });
});

// Every construct the editor keeps its own way, repeated past the size from which parses are kept.
const part = (i: number) => `Intro ${i}
========

Text with *emphasis*, __strong__, \`code\`, a [reference][ref${i}], a footnote[^n${i}], [[note-${i}|a wiki link]], #tag${i} and <span>inline html</span>.

[ref${i}]: https://example.com/${i} "Title"
[^n${i}]: The footnote of part ${i}.

* star bullet
* [x] done task

12. twelve
11. eleven

| left | right |
|:-----|------:|
| a    |     1 |

~~~python
print(${i})
~~~

<div class="note">
HTML block ${i}
</div>

> quote with a hard break\\
> and https://example.org/${i}

    indented code

edit here ${i}
`;
const body = Array.from({ length: 60 }, (_, i) => part(i)).join('\n');

describe('a text opened again is rebuilt from the kept parse', () => {
  test('into the same document, giving the same bytes after the same edit', async () => {
    expect(body.length).toBeGreaterThan(20_000);
    const parsed = await load(body);
    await vi.waitFor(() => expect(parsedTexts.get(body)).toBeDefined(), { timeout: 5000 });
    const rebuilt = await load(body);
    // Each editor has a schema of its own: the documents are compared as JSON.
    expect(rebuilt.view.state.doc.toJSON()).toEqual(parsed.view.state.doc.toJSON());
    expect(rebuilt.getBody()).toBe(body);
    for (const editor of [parsed, rebuilt]) typeAfter(editor, 'edit here 7', ' typed');
    expect(rebuilt.getBody()).toBe(body.replace('edit here 7', 'edit here 7 typed'));
    expect(rebuilt.getBody()).toBe(parsed.getBody());
  });

  test('a short text is not kept', async () => {
    const short = 'A short note.\n';
    await load(short);
    await new Promise((r) => setTimeout(r, 50));
    expect(parsedTexts.get(short)).toBeUndefined();
  });
});
