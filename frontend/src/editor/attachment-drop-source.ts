/**
 * Pictures and PDFs pasted or dropped into the source view: uploaded as in
 * the rich view (attachment-upload.ts), then their Markdown ("![](attachments/….png)",
 * or "[report.pdf](attachments/….pdf)") is inserted where they were pasted
 * or dropped, that place following the edits made meanwhile. The upload's
 * progress and any reason it was not stored show above the text
 * (attachment-notice.ts). Pastes without files, or whose files come with
 * text, are the editor's own.
 */
import { StateEffect, StateField } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import { attachmentMarkdown, pasteIsFiles } from '../lib/attachments';
import { showAttachmentNotice } from './attachment-notice';
import { uploadFiles } from './attachment-upload';

const addPending = StateEffect.define<{ id: number; pos: number }>();
const removePending = StateEffect.define<number>();

/** Where each upload's Markdown goes, by upload. */
const pendingField = StateField.define<ReadonlyMap<number, number>>({
  create: () => new Map(),
  update(value, tr) {
    // Text typed at that place meanwhile goes after the file.
    let next: ReadonlyMap<number, number> = tr.docChanged ? new Map([...value].map(([id, pos]) => [id, tr.changes.mapPos(pos, -1)])) : value;
    for (const effect of tr.effects) {
      if (effect.is(addPending)) next = new Map(next).set(effect.value.id, effect.value.pos);
      else if (effect.is(removePending)) next = new Map([...next].filter(([id]) => id !== effect.value));
    }
    return next;
  },
});

let nextId = 1;

/** The views destroyed, whose uploads' answers are dropped. */
const destroyed = new WeakSet<EditorView>();
// A view given a new state destroys its plugins and makes them again: it is taken back then.
const destroyWatch = ViewPlugin.define((view) => {
  destroyed.delete(view);
  return { destroy: () => destroyed.add(view) };
});

/** The upload of `files` to `pos`, the progress shown above the text. */
function start(view: EditorView, files: File[], pos: number): void {
  uploadFiles(
    {
      dom: view.dom,
      alive: () => !destroyed.has(view),
      open: (file, text) => {
        const id = nextId++;
        view.dispatch({ effects: addPending.of({ id, pos }) });
        showAttachmentNotice(view.dom, text, 'status');
        return {
          progress: (next) => showAttachmentNotice(view.dom, next, 'status'),
          finish: (name) => {
            showAttachmentNotice(view.dom, null, 'status');
            const at = view.state.field(pendingField, false)?.get(id);
            if (name !== null && at !== undefined) {
              view.dispatch({ changes: { from: at, insert: attachmentMarkdown(name, file.name) }, effects: removePending.of(id), userEvent: 'input.paste' });
            } else {
              view.dispatch({ effects: removePending.of(id) });
            }
          },
        };
      },
    },
    files,
  );
}

export const attachmentDropSource = [
  pendingField,
  destroyWatch,
  EditorView.domEventHandlers({
    paste(event, view) {
      const data = event.clipboardData;
      const files = [...(data?.files ?? [])];
      if (!files.length || !pasteIsFiles(data?.getData('text/html') ?? '', data?.getData('text/plain') ?? '')) return false;
      event.preventDefault();
      const { from, to } = view.state.selection.main;
      if (from !== to) view.dispatch({ changes: { from, to }, userEvent: 'delete' });
      start(view, files, from);
      return true;
    },
    drop(event, view) {
      const files = [...(event.dataTransfer?.files ?? [])];
      if (!files.length) return false;
      event.preventDefault();
      start(view, files, view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.selection.main.head);
      return true;
    },
  }),
];
