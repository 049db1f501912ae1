/**
 * Pictures and PDFs pasted or dropped into the rich view become attachments:
 * each file is uploaded to the server as "attachments/<hash>.<ext>"
 * (lib/attachments.ts) and, once stored, inserted where it was pasted or
 * dropped: a picture as an image (written "![](attachments/….png)"), a PDF as
 * a link named after the file. While a file uploads, a placeholder at that
 * place says so (with the share sent for a large file) and moves with the
 * edits made meanwhile. When the server does not store it (attachments turned
 * off, a refusal, no connection) nothing is inserted and a notice above the
 * text says why and, where it can, what to do (attachment-notice.ts).
 *
 * Pastes without files, or whose files come with text (lib/attachments.ts,
 * pasteIsFiles), are left to the clipboard handling.
 */
import { $prose } from '@milkdown/kit/utils';
import { imageSchema, linkSchema } from '@milkdown/kit/preset/commonmark';
import { type EditorState, Plugin, PluginKey, type Transaction } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { attachmentLink, isPictureName, pasteIsFiles } from '../lib/attachments';
import { uploadFiles } from './attachment-upload';

type Placeholders = { set: DecorationSet };
type Action = { add: { id: number; pos: number; dom: HTMLElement } } | { remove: number };

const key = new PluginKey<Placeholders>('inkroveAttachments');
let nextId = 1;

/** The files a paste or drop carries; none when it carries only text or HTML. */
function filesOf(data: DataTransfer | null): File[] {
  return data ? [...data.files] : [];
}

function placeholderAt(state: EditorState, id: number): number | null {
  const found = key.getState(state)?.set.find(undefined, undefined, (spec) => spec.id === id);
  return found?.length ? found[0].from : null;
}

export const attachmentDrop = $prose((ctx) => {
  /** The node that shows the stored file `name`. */
  const nodeFor = (state: EditorState, name: string, fileName: string): ProseNode => {
    const href = attachmentLink(name);
    if (isPictureName(name)) return imageSchema.type(ctx).create({ src: href, alt: '', title: '' });
    return state.schema.text(fileName || name, [linkSchema.type(ctx).create({ href })]);
  };

  /** The upload of `files` to `pos`, each file's progress shown in a placeholder there. */
  const start = (view: EditorView, files: File[], pos: number) => {
    uploadFiles(
      {
        dom: view.dom,
        alive: () => !view.isDestroyed,
        open: (file, text) => {
          const id = nextId++;
          const dom = document.createElement('span');
          dom.className = 'attachment-upload';
          dom.setAttribute('role', 'status');
          dom.textContent = text;
          view.dispatch(view.state.tr.setMeta(key, { add: { id, pos, dom } } satisfies Action));
          return {
            progress: (next) => (dom.textContent = next),
            finish: (name) => {
              const at = placeholderAt(view.state, id);
              const tr: Transaction = view.state.tr.setMeta(key, { remove: id } satisfies Action);
              if (name !== null && at !== null) tr.insert(at, nodeFor(view.state, name, file.name));
              view.dispatch(tr);
            },
          };
        },
      },
      files,
    );
  };

  return new Plugin<Placeholders>({
    key,
    state: {
      init: () => ({ set: DecorationSet.empty }),
      apply(tr, { set }) {
        let next = set.map(tr.mapping, tr.doc);
        const action = tr.getMeta(key) as Action | undefined;
        if (action && 'add' in action) {
          next = next.add(tr.doc, [Decoration.widget(action.add.pos, action.add.dom, { id: action.add.id, side: 1 })]);
        } else if (action) {
          next = next.remove(next.find(undefined, undefined, (spec) => spec.id === action.remove));
        }
        return { set: next };
      },
    },
    props: {
      decorations: (state) => key.getState(state)?.set,
      handlePaste(view, event) {
        const data = event.clipboardData;
        const files = filesOf(data);
        if (!files.length || !pasteIsFiles(data?.getData('text/html') ?? '', data?.getData('text/plain') ?? '')) return false;
        event.preventDefault();
        if (!view.state.selection.empty) view.dispatch(view.state.tr.deleteSelection());
        start(view, files, view.state.selection.from);
        return true;
      },
      handleDrop(view, event) {
        const files = filesOf(event.dataTransfer);
        if (!files.length) return false;
        event.preventDefault();
        const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
        start(view, files, at?.pos ?? view.state.selection.from);
        return true;
      },
    },
  });
});
