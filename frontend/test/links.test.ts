import { describe, expect, test } from 'vitest';
import { extractLinks, findMentions, linkMention } from '../src/lib/links';
import { KnowledgeGraph } from '../src/lib/knowledge-graph';

describe('link extraction', () => {
  test.each([
    ['a wiki link', 'See [[plan]].', ['plan.md@1']],
    ['a labelled wiki link', 'See [[plan|the plan]].', ['plan.md@1']],
    ['a wiki link with a heading and the extension', '[[plan.md#Goals]]', ['plan.md@1']],
    ['a Markdown link to a document', 'Read [the notes](notes.md "title").', ['notes.md@1']],
    ['a relative link with ./ and an escaped space', '[x](./other%20notes.md)', ['other notes.md@1']],
    ['an angle-bracket destination', '[x](<my notes.md>)', ['my notes.md@1']],
    ['a reference definition', '[x][r]\n\n[r]: notes.md', ['notes.md@3']],
    ['several on a line, in order', '[a](b.md) and [[c]]', ['b.md@1', 'c.md@1']],
    ['lines are counted', 'one\ntwo\n[[three]]\n', ['three.md@3']],
    ['an address of another site is no document link', '[x](https://example.com/a.md) [y](mailto:a@b.c)', []],
    ['an image is no link', '![pic](image.md)', []],
    ['a file that is not a document', '[x](photo.png)', []],
    ['a link in inline code', 'Type `[[plan]]` or ``[x](a.md)``.', []],
    ['a link in a fenced code block', '```\n[[plan]]\n```\n[[after]]', ['after.md@4']],
    ['a tilde fence closes only with tildes', '~~~\n```\n[[in]]\n~~~\n[[out]]', ['out.md@5']],
    ['front matter', '---\nsee: "[[plan]]"\n---\n[[body]]', ['body.md@4']],
    ['an empty wiki link', '[[ ]] [[|x]]', []],
  ])('%s', (_what, text, expected) => {
    expect(extractLinks(text).map((l) => `${l.target}@${l.line}`)).toEqual(expected);
  });

  test('the line is shown trimmed, and a long one cut around the link', () => {
    expect(extractLinks('   see [[a]]  ')[0].text).toBe('see [[a]]');
    const long = 'x'.repeat(500) + ' [[a]] ' + 'y'.repeat(500);
    const shown = extractLinks(long)[0].text;
    expect(shown.length).toBeLessThanOrEqual(202);
    expect(shown).toContain('[[a]]');
  });
});

describe('mentions', () => {
  test.each([
    ['the name as plain text', 'About Project Plan today.', 'Project Plan.md', ['Project Plan@6']],
    ['any case, as written', 'the project plan', 'Project Plan.md', ['project plan@4']],
    ['whole words only', 'Plans and Planning, but Plan.', 'Plan.md', ['Plan@24']],
    ['not inside a wiki link', '[[Plan]] and [[x|Plan]]', 'Plan.md', []],
    ['not inside a Markdown link or its text', '[Plan](Plan.md) [see Plan][r]', 'Plan.md', []],
    ['not in code or an address', '`Plan` https://x.org/Plan <https://a.b/Plan>', 'Plan.md', []],
    ['not in a fence', '```\nPlan\n```', 'Plan.md', []],
    ['offsets are in the whole text', 'a\r\nb Plan', 'Plan.md', ['Plan@5']],
  ])('%s', (_what, text, name, expected) => {
    expect(findMentions(text, name).map((m) => `${m.found}@${m.offset}`)).toEqual(expected);
  });

  test.each([
    ['same case: a plain wiki link', 'see Plan now', { offset: 4, found: 'Plan' }, 'see [[Plan]] now'],
    ['other case: labelled with the text as written', 'see plan now', { offset: 4, found: 'plan' }, 'see [[Plan|plan]] now'],
    ['changed since: nothing is written', 'see Plans now', { offset: 4, found: 'Plan' }, null],
    ['moved since: nothing is written', 'x see Plan now', { offset: 4, found: 'Plan' }, null],
  ])('linking a mention: %s', (_what, text, mention, expected) => {
    expect(linkMention(text, mention, 'Plan.md')).toBe(expected);
  });

  test('linking changes only the mention: every other byte stays', () => {
    const text = '# T\r\n\r\n*  odd   spacing*  and Plan\r\n\r\n[r]: x.md\r\n';
    const at = text.indexOf('Plan');
    expect(linkMention(text, { offset: at, found: 'Plan' }, 'Plan.md')).toBe(text.slice(0, at) + '[[Plan]]' + text.slice(at + 4));
  });
});

describe('backlinks', () => {
  const graph = new KnowledgeGraph();
  graph.set('a.md', 'Links to [[b]].\n\nAnd [again](b.md).');
  graph.set('b.md', 'Self: [[b]]. To [[c]].');
  graph.set('c.md', 'Nothing here.');
  test.each([
    ['from every other document, by document and line', 'b.md', ['a.md@1', 'a.md@3']],
    ['a link to itself is no backlink', 'c.md', ['b.md@1']],
    ['none', 'a.md', []],
  ])('%s', (_what, name, expected) => {
    expect(graph.backlinks(name).map((b) => `${b.from}@${b.line}`)).toEqual(expected);
  });

  test('follows a document changed or dropped, and survives being kept', () => {
    const g = KnowledgeGraph.fromKept(JSON.parse(JSON.stringify(graph.kept())));
    expect(g.backlinks('b.md')).toHaveLength(2);
    g.set('a.md', 'no more links');
    g.delete('b.md');
    expect(g.backlinks('b.md')).toEqual([]);
    expect(g.backlinks('c.md')).toEqual([]);
    expect(KnowledgeGraph.fromKept({ format: 9 }).size).toBe(0);
  });
});
