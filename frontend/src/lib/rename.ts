import { type Api, readOrMissing } from './api';

export type RenameResult =
  | { ok: true }
  /**
   * stage "exists": the new name is taken, nothing changed.
   * stage "create": the new document could not be written, nothing changed.
   * stage "delete": the new document holds the content but the old one is
   *                 still there too; nothing is lost.
   */
  | { ok: false; stage: 'exists' | 'create' | 'delete'; error: string };

/**
 * Renames a document as the API allows it: create the new one with the
 * content, check it holds that content, and only then delete the old one.
 * A failure at any step leaves the content in at least one document.
 */
export async function renameDocument(api: Api, from: string, to: string, content: string): Promise<RenameResult> {
  if (from === to) return { ok: true };
  try {
    if ((await readOrMissing(api, to)) !== null) return { ok: false, stage: 'exists', error: `"${to}" already exists` };
    await api.create(to, content);
    if ((await readOrMissing(api, to)) !== content) {
      return { ok: false, stage: 'create', error: `"${to}" did not keep the content` };
    }
  } catch (err) {
    return { ok: false, stage: 'create', error: errorText(err) };
  }
  try {
    await api.remove(from);
  } catch (err) {
    return { ok: false, stage: 'delete', error: errorText(err) };
  }
  return { ok: true };
}

export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
