/**
 * The slash menu's state: a paragraph holding only "/" and what was typed
 * after it offers the blocks whose names match. Which entry is chosen, and
 * whether the user closed the menu for this paragraph, is plugin state under
 * `slashKey`, changed by transactions with a `SlashMeta`.
 */
import { $prose } from '@milkdown/kit/utils';
import { type EditorState, Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { type Control, controls as allControls, filterControls } from '../lib/controls';

/** The slash menu offers what makes a block; inline formats need a selection. */
const blockControls = allControls.filter((c) => c.kind !== 'inline');

interface SlashPluginState {
  /** The chosen entry. */
  index: number;
  /** Where the paragraph starts whose menu the user closed (-1: none). */
  dismissed: number;
  /** The query the index belongs to: another query chooses the first entry again. */
  seen: string;
}

export type SlashMeta = { move: number } | { dismiss: true };

export const slashKey = new PluginKey<SlashPluginState>('inkroveSlash');

const closed: SlashPluginState = { index: 0, dismissed: -1, seen: '' };

/** The paragraph holding only "/" and what was typed after it, with the caret at its end. */
function slashQuery(state: EditorState): { from: number; to: number; query: string } | null {
  const { $from, empty } = state.selection;
  const para = $from.parent;
  if (!empty || para.type.name !== 'paragraph' || para.childCount !== 1 || !para.firstChild!.isText || para.firstChild!.marks.length) return null;
  const text = para.textContent;
  if (!text.startsWith('/') || $from.parentOffset !== para.content.size) return null;
  const query = text.slice(1);
  if (query.length > 24 || /[/\n]|\s\s/.test(query)) return null;
  return { from: $from.start(), to: $from.end(), query };
}

/** The menu to show in `state`: the query, the entries and the chosen one; null when none is shown. */
export function slashMenu(state: EditorState): { from: number; to: number; query: string; items: Control[]; index: number } | null {
  const found = slashQuery(state);
  const menu = slashKey.getState(state);
  if (!found || !menu || found.from === menu.dismissed) return null;
  const items = filterControls(found.query, blockControls);
  if (!items.length) return null;
  return { ...found, items, index: Math.min(menu.index, items.length - 1) };
}

export const slashPlugin = $prose(
  () =>
    new Plugin<SlashPluginState>({
      key: slashKey,
      state: {
        init: () => closed,
        apply(tr, value, _old, state) {
          const found = slashQuery(state);
          if (!found) return closed;
          let { index, dismissed, seen } = value;
          if (dismissed >= 0 && tr.docChanged) dismissed = tr.mapping.map(dismissed);
          if (found.query !== seen) {
            seen = found.query;
            index = 0;
          }
          const meta = tr.getMeta(slashKey) as SlashMeta | undefined;
          if (meta && 'dismiss' in meta) dismissed = found.from;
          if (meta && 'move' in meta) {
            const n = filterControls(found.query, blockControls).length;
            if (n) index = (Math.min(index, n - 1) + meta.move + n) % n;
          }
          return index === value.index && dismissed === value.dismissed && seen === value.seen ? value : { index, dismissed, seen };
        },
      },
    }),
);
