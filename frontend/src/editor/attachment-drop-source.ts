/**
 * Pictures and PDFs pasted or dropped into the source view: uploaded as in
 * the rich view (attachment-drop.ts), then their Markdown ("![](attachments/….png)",
 * or "[report.pdf](attachments/….pdf)") is inserted where they were pasted
 * or dropped, that place following the edits made meanwhile. The upload's
 * progress and any reason it was not stored show above the text
 * (attachment-notice.ts). Pastes without files, or whose files come with
 * text, are the editor's own.
 */
import { StateEffect, StateField } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { attachmentExtension, attachmentMarkdown, pasteIsFiles, progressText, storeFile, unsupportedMessage } from '../lib/attachments';
import { showAttachmentNotice } from './attachment-notice';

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

async function upload(view: EditorView, file: File, pos: number): Promise<void> {
  if (!attachmentExtension(file.type, file.name)) {
    showAttachmentNotice(view.dom, unsupportedMessage(file.name));
    return;
  }
  const id = nextId++;
  view.dispatch({ effects: addPending.of({ id, pos }) });
  showAttachmentNotice(view.dom, progressText(file.name, file.size, 0), 'status');
  const stored = await storeFile(file, (fraction) => showAttachmentNotice(view.dom, progressText(file.name, file.size, fraction), 'status'));
  showAttachmentNotice(view.dom, null, 'status');
  const at = view.state.field(pendingField, false)?.get(id);
  if (stored.ok && at !== undefined) {
    view.dispatch({ changes: { from: at, insert: attachmentMarkdown(stored.name, file.name) }, effects: removePending.of(id), userEvent: 'input.paste' });
  } else {
    view.dispatch({ effects: removePending.of(id) });
  }
  showAttachmentNotice(view.dom, stored.ok ? null : stored.message);
}

function start(view: EditorView, files: File[], pos: number): void {
  void files.reduce((done, file) => done.then(() => upload(view, file, pos)), Promise.resolve());
}

export const attachmentDropSource = [
  pendingField,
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
