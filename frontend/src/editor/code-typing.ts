/**
 * Inline code for what is typed next: Ctrl/⌘+E (or the toolbar's button)
 * with nothing selected starts it, and the same again ends it. The code mark
 * does not extend to text typed after it (so that typing on after a code
 * span leaves it), so while this is on each typed piece gets the mark.
 * Moving the caret elsewhere ends it.
 */
import { $prose } from '@milkdown/kit/utils';
import { type Command, type EditorState, Plugin, PluginKey } from '@milkdown/kit/prose/state';

const codeTypingKey = new PluginKey<boolean>('inkroveCodeTyping');

/** True while what is typed is inline code. */
export function typingCode(state: EditorState): boolean {
  return codeTypingKey.getState(state) === true;
}

/** Starts or ends inline code for what is typed next (with an empty selection only). */
export const toggleCodeTyping: Command = (state, dispatch) => {
  const code = state.schema.marks.inlineCode;
  if (!code || !state.selection.empty || state.selection.$from.parent.type.spec.code) return false;
  // Already on (or the mark stored for the next character): it ends.
  const on = typingCode(state) || code.isInSet(state.storedMarks ?? []) !== undefined;
  dispatch?.(state.tr.setMeta(codeTypingKey, !on).removeStoredMark(code));
  return true;
};

export const codeTyping = $prose(
  () =>
    new Plugin<boolean>({
      key: codeTypingKey,
      state: {
        init: () => false,
        apply(tr, on) {
          const meta = tr.getMeta(codeTypingKey) as boolean | undefined;
          if (meta !== undefined) return meta;
          // The caret moved without typing: what comes next is plain text again.
          if (on && tr.selectionSet && !tr.docChanged) return false;
          return on;
        },
      },
      props: {
        handleTextInput: (view, from, to, text) => {
          const code = view.state.schema.marks.inlineCode;
          if (!code || !typingCode(view.state)) return false;
          const marks = [...view.state.doc.resolve(from).marks().filter((m) => m.type !== code), code.create()];
          view.dispatch(view.state.tr.replaceWith(from, to, view.state.schema.text(text, marks)).scrollIntoView());
          return true;
        },
      },
    }),
);
