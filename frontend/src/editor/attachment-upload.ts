/**
 * The upload of pasted or dropped files, the same in both views: a file the
 * server cannot take is refused with a notice; any other gets a place in the
 * view that shows its progress, and once the server answers that place is
 * filled with the stored file or removed, and the notice above the text says
 * why when the file was not stored (attachment-notice.ts).
 */
import { attachmentExtension, progressText, storeFile, unsupportedMessage } from '../lib/attachments';
import { showAttachmentNotice } from './attachment-notice';

/** One upload's place in a view. */
export interface UploadPlace {
  /** Shows how far the upload has got. */
  progress(text: string): void;
  /** Removes the place and, when the file was stored as `name`, shows it there. */
  finish(name: string | null): void;
}

/** What an upload needs of the view it goes into. */
export interface UploadView {
  /** The editor's element, above which the notices show. */
  readonly dom: HTMLElement;
  /** False once the view is gone, when the upload's answer is dropped. */
  alive(): boolean;
  /** Marks the place for the upload of `file`, showing `text` as its progress. */
  open(file: File, text: string): UploadPlace;
}

async function upload(view: UploadView, file: File): Promise<void> {
  if (!attachmentExtension(file.type, file.name)) {
    showAttachmentNotice(view.dom, unsupportedMessage(file.name));
    return;
  }
  const place = view.open(file, progressText(file.name, file.size, 0));
  const stored = await storeFile(file, (fraction) => place.progress(progressText(file.name, file.size, fraction)));
  if (!view.alive()) return;
  place.finish(stored.ok ? stored.name : null);
  showAttachmentNotice(view.dom, stored.ok ? null : stored.message);
}

/** Uploads `files` one after another, each placed after the one before. */
export function uploadFiles(view: UploadView, files: File[]): void {
  void files.reduce((done, file) => done.then(() => upload(view, file)), Promise.resolve());
}
