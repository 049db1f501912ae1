import { describe, expect, test } from 'vitest';
import { extractTags, tagTree } from '../src/lib/tags';
import { KnowledgeGraph } from '../src/lib/knowledge-graph';

describe('tag extraction', () => {
  test.each([
    ['a tag at the start and after a space', '#idea and #work', ['idea@1', 'work@1']],
    ['nested', 'about #work/q1/plans', ['work/q1/plans@1']],
    ['empty levels are dropped', '#a/ #b//c', ['a@1', 'b/c@1']],
    ['letters of any script, digits, _ and -', '#café #v2-draft #_x', ['café@1', 'v2-draft@1', '_x@1']],
    ['digits alone are no tag', 'issue #42', []],
    ['a heading is no tag', '# Title\n## Sub', []],
    ['after "("', '(#aside)', ['aside@1']],
    ['not inside a word', 'a#b c#d', []],
    ['not in inline code', 'type `#x` here', []],
    ['not in a fenced block', '```sh\n# comment\n#notatag\n```\n#after', ['after@5']],
    ['not in an address', 'https://example.com/#frag <https://a.b/#x>', []],
    ['not in a link target', '[see](#section) [x](notes.md#top)', []],
    ['in a link text', '[about #topic](a.md)', ['topic@1']],
    ['not in front matter', '---\ntags: #x\n---\n#y', ['y@4']],
    ['lines are counted', 'a\n\n#c', ['c@3']],
  ])('%s', (_what, text, expected) => {
    expect(extractTags(text).map((t) => `${t.tag}@${t.line}`)).toEqual(expected);
  });
});

describe('tags view', () => {
  test('nested tags follow their parent, which counts the documents of both', () => {
    expect(tagTree([['a/b', 'z'], ['a'], ['a/b', 'a/b'], ['a-b'], ['a/c/d']])).toEqual([
      { tag: 'a', count: 4, depth: 0 },
      { tag: 'a/b', count: 2, depth: 1 },
      { tag: 'a/c', count: 1, depth: 1 },
      { tag: 'a/c/d', count: 1, depth: 2 },
      { tag: 'a-b', count: 1, depth: 0 },
      { tag: 'z', count: 1, depth: 0 },
    ]);
  });

  test('choosing a tag lists the documents holding it or a nested one, with the first such line', () => {
    const graph = new KnowledgeGraph();
    graph.set('one.md', 'text\n#work/q1 here');
    graph.set('two.md', '#work\n#work/q1');
    graph.set('three.md', '#workshop');
    expect(graph.tagged('work').map((t) => `${t.name}:${t.tag}@${t.line}`)).toEqual(['one.md:work/q1@2', 'two.md:work@1']);
    expect(graph.tagged('work/q1').map((t) => `${t.name}@${t.line}`)).toEqual(['one.md@2', 'two.md@2']);
    expect(graph.tags().map((t) => `${t.tag}:${t.count}`)).toEqual(['work:2', 'work/q1:2', 'workshop:1']);
  });
});
