/**
 * Find in the rich view: the matches of the query in the document's text,
 * kept in plugin state under `findKey` and drawn as decorations.
 */
import { $prose } from '@milkdown/kit/utils';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import { findMatches, nextMatch, type FindOptions } from '../lib/find';

export interface FindState {
  query: string;
  options: FindOptions;
  matches: Array<{ from: number; to: number }>;
  current: number;
  decorations: DecorationSet;
}

export const findKey = new PluginKey<FindState>('inkroveFind');

/** Every match in the document's text blocks (a match never spans two blocks). */
function findInDoc(doc: ProseNode, query: string, options: FindOptions): Array<{ from: number; to: number }> {
  const found: Array<{ from: number; to: number }> = [];
  if (!query) return found;
  doc.descendants((block, pos) => {
    if (!block.isTextblock) return true;
    // Each inline leaf (an image, a line break) is one position, as its stand-in character is one unit.
    const text = block.textBetween(0, block.content.size, undefined, '\ufffc');
    for (const m of findMatches(text, query, options)) found.push({ from: pos + 1 + m.start, to: pos + 1 + m.end });
    return false;
  });
  return found;
}

function findDecorations(doc: ProseNode, matches: FindState['matches'], current: number): DecorationSet {
  if (!matches.length) return DecorationSet.empty;
  return DecorationSet.create(
    doc,
    matches.map((m, i) => Decoration.inline(m.from, m.to, { class: i === current ? 'find-hit current' : 'find-hit' })),
  );
}

export const emptyFind = (): FindState => ({ query: '', options: { matchCase: false, wholeWord: false }, matches: [], current: -1, decorations: DecorationSet.empty });

export const findPlugin = $prose(
  () =>
    new Plugin<FindState>({
      key: findKey,
      state: {
        init: emptyFind,
        apply(tr, value, _old, state) {
          const meta = tr.getMeta(findKey) as Partial<Pick<FindState, 'query' | 'options' | 'current'>> | undefined;
          if (!meta && !tr.docChanged) return value;
          if (meta && 'current' in meta && !('query' in meta)) return { ...value, current: meta.current!, decorations: findDecorations(state.doc, value.matches, meta.current!) };
          const query = meta?.query ?? value.query;
          const options = meta?.options ?? value.options;
          if (!query) return emptyFind();
          const matches = findInDoc(state.doc, query, options);
          const current = matches.length ? Math.max(0, nextMatch(matches.map((m) => ({ start: m.from, end: m.to })), state.selection.from, false)) : -1;
          return { query, options, matches, current: meta ? current : Math.min(value.current, matches.length - 1), decorations: findDecorations(state.doc, matches, meta ? current : Math.min(value.current, matches.length - 1)) };
        },
      },
      props: { decorations: (state) => findKey.getState(state)?.decorations },
    }),
);

