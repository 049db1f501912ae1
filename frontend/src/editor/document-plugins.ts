/**
 * Small plugins of the rich view, each named for what it does: typing into a
 * very large document, ticking tasks from the keyboard and with a click on
 * their box, and following links with Ctrl/⌘+click.
 */
import { $prose } from '@milkdown/kit/utils';
import { Plugin } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { hashForName, linkTarget } from '../lib/names';
import { matchesKeys, shortcuts } from '../lib/keymap';

/** From this size (in editor positions) on, typed characters are inserted by the editor itself. */
const largeDocument = 10_000;

/**
 * In a very large document the browser's own text insertion costs tens of
 * milliseconds per key; inserting through a transaction (input rules
 * included) keeps typing immediate.
 */
export const largeDocumentTyping = $prose(
  () =>
    new Plugin({
      props: {
        handleKeyPress: (view, event) => {
          if (view.state.doc.content.size < largeDocument || event.ctrlKey || event.metaKey || event.altKey || view.composing) return false;
          if (event.key.length !== 1 || event.key === '\r' || event.key === '\n') return false;
          const { from, to } = view.state.selection;
          const text = event.key;
          const insert = () => view.state.tr.insertText(text, from, to);
          if (!view.someProp('handleTextInput', (f) => f(view, from, to, text, insert))) view.dispatch(insert().scrollIntoView());
          return true;
        },
      },
    }),
);

const tickKeys = shortcuts.find((s) => s.id === 'toggleTask')!.keys;

/** Ticks or unticks the task at `pos` (a list item with a checked state); false when there is none. */
function tick(view: EditorView, pos: number): boolean {
  const node = view.state.doc.nodeAt(pos);
  if (!node || node.attrs.checked == null) return false;
  view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, checked: !node.attrs.checked }));
  return true;
}

/** Ctrl/⌘+Enter ticks the task the cursor is in, so no mouse is needed; a click on a task's box (drawn left of the item) ticks it. */
export const taskTicking = $prose(
  () =>
    new Plugin({
      props: {
        handleKeyDown: (view, event) => {
          if (!tickKeys.some((k) => matchesKeys(k, event))) return false;
          const { $from } = view.state.selection;
          for (let depth = $from.depth; depth > 0; depth--) {
            if ($from.node(depth).attrs.checked != null) return tick(view, $from.before(depth));
          }
          return false;
        },
        handleDOMEvents: {
          mousedown: (view, event) => {
            const item = (event.target as HTMLElement | null)?.closest?.('li[data-item-type="task"]');
            if (!item || event.target !== item || event.offsetX >= 0) return false;
            if (!tick(view, view.posAtDOM(item, 0) - 1)) return false;
            event.preventDefault();
            return true;
          },
        },
      },
    }),
);

/** Ctrl/⌘+click follows a link (a plain click only places the cursor). */
export const linkFollowing = $prose(
  () =>
    new Plugin({
      props: {
        handleClick: (view, pos, event) => {
          if (!(event.ctrlKey || event.metaKey)) return false;
          const $pos = view.state.doc.resolve(pos);
          const link = [...$pos.marks(), ...($pos.nodeAfter?.marks ?? [])].find((mark) => mark.type.name === 'link');
          if (!link || typeof link.attrs.href !== 'string') return false;
          const target = linkTarget(link.attrs.href);
          if (target && 'document' in target) window.location.hash = hashForName(target.document);
          else if (target) window.open(target.url, '_blank', 'noopener,noreferrer');
          return true;
        },
      },
    }),
);
