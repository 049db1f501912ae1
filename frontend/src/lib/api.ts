/**
 * The client of the server's JSON file API. Every call resolves with the
 * decoded reply or rejects with an ApiError whose message is the server's own
 * error text (or a description of the network failure).
 */
export class ApiError extends Error {
  /** HTTP status, or 0 when the server could not be reached. */
  readonly status: number;
  constructor(status: number, message: string) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
  get unreachable(): boolean {
    return this.status === 0;
  }
  /** The document does not exist (every other read failure also answers 404, with another text). */
  get notFound(): boolean {
    return this.status === 404 && this.message === 'file not found';
  }
}

export interface Api {
  list(): Promise<string[]>;
  /** The document's content; rejects with status 404 when it does not exist. */
  read(name: string): Promise<string>;
  /** Creates or replaces the document. */
  create(name: string, content: string): Promise<void>;
  /** Creates or replaces the document. */
  write(name: string, content: string): Promise<void>;
  remove(name: string): Promise<void>;
}

function fileUrl(base: string, name: string): string {
  return `${base}/files/${encodeURIComponent(name)}`;
}

async function call<T>(url: string, init: RequestInit, pick: (body: Record<string, unknown>) => T): Promise<T> {
  let reply: Response;
  try {
    reply = await fetch(url, { ...init, cache: 'no-store', headers: init.body ? { 'Content-Type': 'application/json' } : undefined });
  } catch (err) {
    throw new ApiError(0, 'Cannot reach the server' + (err instanceof Error && err.message ? ` (${err.message})` : ''));
  }
  let body: Record<string, unknown> | null = null;
  try {
    body = (await reply.json()) as Record<string, unknown>;
  } catch {
    body = null;
  }
  if (!reply.ok) {
    const text = body && typeof body.error === 'string' ? body.error : `${reply.status} ${reply.statusText}`.trim();
    throw new ApiError(reply.status, text);
  }
  if (body === null || typeof body !== 'object') throw new ApiError(reply.status, 'The server sent an unreadable reply');
  return pick(body);
}

export function httpApi(base = 'api'): Api {
  return {
    list: () =>
      call(`${base}/files`, { method: 'GET' }, (b) => (Array.isArray(b.files) ? b.files.filter((f): f is string => typeof f === 'string') : [])),
    read: (name) => call(fileUrl(base, name), { method: 'GET' }, (b) => (typeof b.content === 'string' ? b.content : '')),
    create: (name, content) =>
      call(`${base}/files`, { method: 'POST', body: JSON.stringify({ filename: name, content }) }, () => undefined),
    write: (name, content) => call(fileUrl(base, name), { method: 'PUT', body: JSON.stringify({ content }) }, () => undefined),
    remove: (name) => call(fileUrl(base, name), { method: 'DELETE' }, () => undefined),
  };
}

/** The server's answer to "what is this document now": its content, or null when it is gone. */
export async function readOrMissing(api: Api, name: string): Promise<string | null> {
  try {
    return await api.read(name);
  } catch (err) {
    if (err instanceof ApiError && err.notFound) return null;
    throw err;
  }
}
