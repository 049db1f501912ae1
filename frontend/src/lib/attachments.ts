/**
 * Attachments: the pictures and PDFs pasted or dropped into a note, stored by
 * the server in the data directory's "attachments" folder (when it is started
 * with INKROVE_ATTACHMENTS=on) and linked from the note as
 * "attachments/<name>".
 *
 * A file is named after its content, "<first 16 hex digits of its SHA-256>.<ext>",
 * so the same picture pasted twice is stored once and its address never
 * changes. Everything here is free of the DOM except the upload itself, which
 * needs XMLHttpRequest for its progress.
 */

/** The folder the links point into, relative to the editor's page and to the notes. */
export const attachmentFolder = 'attachments/';

/** The extensions the server takes, by the types browsers give files. */
const extensionByType: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/avif': 'avif',
  'image/svg+xml': 'svg',
  'application/pdf': 'pdf',
};
const knownExtensions = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'svg', 'pdf']);

/** The extension a file is stored with, from its type or else its name; null for a file that cannot be attached. */
export function attachmentExtension(type: string, fileName: string): string | null {
  const byType = extensionByType[type.toLowerCase()];
  if (byType) return byType;
  const ext = /\.([A-Za-z]+)$/.exec(fileName)?.[1].toLowerCase();
  if (!ext || !knownExtensions.has(ext)) return null;
  return ext === 'jpeg' ? 'jpg' : ext;
}

/** True for a stored file shown as a picture, by its name's extension (a PDF becomes a link). */
export function isPictureName(name: string): boolean {
  return name.slice(name.lastIndexOf('.') + 1) !== 'pdf';
}

/** "<16 hex digits of the SHA-256 of `bytes`>.<ext>". */
export async function attachmentName(bytes: ArrayBuffer, ext: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  const hex = [...digest.slice(0, 8)].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex}.${ext}`;
}

/**
 * Whether a paste's files are what was copied: not when it also carries text,
 * as an office program's copy of a selection does (its picture is only a
 * rendering of that text, which is what should be pasted). A picture copied
 * from a web page comes with HTML that holds nothing but the image.
 */
export function pasteIsFiles(html: string, text: string): boolean {
  if (text.trim()) return false;
  const rest = html
    .replace(/<(style|script|title)\b[\s\S]*?<\/\1\s*>/gi, '')
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;|&#160;/g, ' ');
  return rest.trim() === '';
}

/** The link to an attachment from a note. */
export function attachmentLink(name: string): string {
  return attachmentFolder + name;
}

/** The Markdown that shows an attachment: a picture, or a link named after the file. */
export function attachmentMarkdown(name: string, fileName: string): string {
  if (isPictureName(name)) return `![](${attachmentLink(name)})`;
  const label = fileName.replace(/[\\[\]]/g, (c) => `\\${c}`) || name;
  return `[${label}](${attachmentLink(name)})`;
}

export type UploadResult =
  | { ok: true; name: string }
  /** The server has no attachments (started without INKROVE_ATTACHMENTS=on). */
  | { ok: false; reason: 'disabled' }
  /** The server answered with an error of its own. */
  | { ok: false; reason: 'refused'; status: number; message: string }
  | { ok: false; reason: 'unreachable' };

/** How an upload that did not store the file is explained to the user. */
export function uploadMessage(result: UploadResult, fileName: string): string | null {
  if (result.ok) return null;
  const what = fileName ? `“${fileName}”` : 'The file';
  switch (result.reason) {
    case 'disabled':
      return 'Pictures and PDFs cannot be stored: attachments are turned off on this server. Start the server with INKROVE_ATTACHMENTS=on to paste and drop them into notes.';
    case 'refused':
      return `${what} was not stored: ${result.message}.`;
    case 'unreachable':
      return `${what} was not stored: the server cannot be reached.`;
  }
}

/** Why a file is not even sent. */
export function unsupportedMessage(fileName: string): string {
  return `“${fileName || 'The file'}” cannot be attached: only PNG, JPEG, GIF, WebP, AVIF and SVG pictures and PDF files can.`;
}

/** The reply to an upload, as an UploadResult. */
export function uploadResult(status: number, body: string, name: string): UploadResult {
  if (status === 0) return { ok: false, reason: 'unreachable' };
  if (status >= 200 && status < 300) return { ok: true, name };
  let message = `${status}`;
  try {
    const parsed = JSON.parse(body) as { error?: unknown };
    if (typeof parsed.error === 'string') message = parsed.error;
  } catch {
    // Not the API's JSON: a plain-text reply of the static files.
    if (status === 404) return { ok: false, reason: 'disabled' };
  }
  return { ok: false, reason: 'refused', status, message };
}

/**
 * PUTs `file` as `name`; `onProgress` gets the fraction sent (0 to 1) as it
 * goes. Never rejects.
 */
export function uploadAttachment(name: string, file: Blob, onProgress: (fraction: number) => void, base = 'api'): Promise<UploadResult> {
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open('PUT', `${base}/attachments/${encodeURIComponent(name)}`);
    request.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
    };
    request.onload = () => resolve(uploadResult(request.status, request.responseText, name));
    request.onerror = () => resolve({ ok: false, reason: 'unreachable' });
    request.send(file);
  });
}

export interface Attachment {
  name: string;
  size: number;
}

/** The stored attachments; null when the server has none (attachments off). */
export async function listAttachments(base = 'api'): Promise<Attachment[] | null> {
  const reply = await fetch(`${base}/attachments`, { cache: 'no-store' });
  if (reply.status === 404 && !(reply.headers.get('Content-Type') ?? '').includes('json')) return null;
  const body = (await reply.json().catch(() => null)) as { attachments?: unknown; error?: unknown } | null;
  if (!reply.ok || !body || !Array.isArray(body.attachments)) {
    throw new Error(typeof body?.error === 'string' ? body.error : `${reply.status} ${reply.statusText}`.trim());
  }
  return body.attachments.filter((a): a is Attachment => typeof a?.name === 'string' && typeof a?.size === 'number');
}

export async function deleteAttachment(name: string, base = 'api'): Promise<void> {
  const reply = await fetch(`${base}/attachments/${encodeURIComponent(name)}`, { method: 'DELETE' });
  if (reply.ok) return;
  const body = (await reply.json().catch(() => null)) as { error?: unknown } | null;
  throw new Error(typeof body?.error === 'string' ? body.error : `${reply.status} ${reply.statusText}`.trim());
}

/**
 * The notes that link to each attachment: those whose text holds
 * "attachments/<name>" (also percent-encoded, as a link to a name with spaces
 * is written). Notes in byte order.
 */
export function notesUsing(names: readonly string[], docs: ReadonlyArray<{ name: string; content: string }>): Map<string, string[]> {
  const uses = new Map<string, string[]>(names.map((n) => [n, []]));
  const sorted = [...docs].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const name of names) {
    const forms = new Set([attachmentLink(name), attachmentLink(encodeURIComponent(name)), attachmentLink(encodeURI(name))]);
    for (const doc of sorted) {
      if ([...forms].some((form) => doc.content.includes(form))) uses.get(name)!.push(doc.name);
    }
  }
  return uses;
}

/** "512 B", "3.4 KB", "12 MB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

/** From this size on an upload shows how far it has got. */
export const progressFrom = 256 * 1024;

/** The placeholder's text while `fileName` uploads. */
export function progressText(fileName: string, size: number, fraction: number): string {
  if (size < progressFrom) return `Uploading ${fileName}…`;
  return `Uploading ${fileName}… ${Math.floor(fraction * 100)}%`;
}

export interface AttachmentRow extends Attachment {
  /** The notes that link to it, in byte order. */
  usedIn: string[];
}

export interface AttachmentOverview {
  rows: AttachmentRow[];
  /** Notes whose text could be read neither from the local index nor from the server: any attachment may be used there. */
  unread: string[];
}

/**
 * The stored attachments with the notes that use each, the notes' texts taken
 * from the local search index (`kept`) and, for notes it does not hold yet,
 * from the server (`read`). Null when the server keeps no attachments.
 */
export async function attachmentOverview(
  list: () => Promise<Attachment[] | null>,
  notes: readonly string[],
  kept: (names: readonly string[]) => Promise<Array<{ name: string; content: string }>>,
  read: (name: string) => Promise<string>,
): Promise<AttachmentOverview | null> {
  const attachments = await list();
  if (attachments === null) return null;
  const texts: Array<{ name: string; content: string }> = await kept(notes).catch(() => []);
  const have = new Set(texts.map((t) => t.name));
  const unread: string[] = [];
  for (const name of notes.filter((n) => !have.has(n))) {
    try {
      texts.push({ name, content: await read(name) });
    } catch {
      unread.push(name);
    }
  }
  const uses = notesUsing(
    attachments.map((a) => a.name),
    texts,
  );
  return { rows: attachments.map((a) => ({ ...a, usedIn: uses.get(a.name) ?? [] })), unread };
}

/** What became of a pasted or dropped file: stored under `name`, or not, with the reason to show. */
export type Stored = { ok: true; name: string } | { ok: false; message: string };

/**
 * Names `file` after its content and uploads it (`upload`: uploadAttachment,
 * or another for tests); `onProgress` as for uploadAttachment.
 */
export async function storeFile(
  file: File,
  onProgress: (fraction: number) => void,
  upload: (name: string, file: Blob, onProgress: (fraction: number) => void) => Promise<UploadResult> = uploadAttachment,
): Promise<Stored> {
  const ext = attachmentExtension(file.type, file.name);
  if (!ext) return { ok: false, message: unsupportedMessage(file.name) };
  const name = await attachmentName(await file.arrayBuffer(), ext);
  const result = await upload(name, file, onProgress);
  if (result.ok) return result;
  return { ok: false, message: uploadMessage(result, file.name) ?? '' };
}
