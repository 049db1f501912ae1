/**
 * What the app does for templates, daily notes and deleted documents,
 * loaded only when one of them is first used. `host` is the app: it creates
 * a document (refusing a taken name) and opens it.
 */
import type { Api } from './api';
import { readOrMissing } from './api';
import { trashDocument, trashed, type TrashEntry, untrash } from './history-store';
import { documentName, displayName } from './names';
import { errorText } from './rename';
import { dailyName, dailyTemplate, fillTemplate } from './templates';

export interface Host {
  api: Api;
  /** Creates `name` holding `content` and opens it; resolves an error text, or null. */
  createWith(name: string, content: string): Promise<string | null>;
  navigate(name: string): void;
}

/** Opens a daily note (today's by default), creating it from template-daily.md (or empty) when it does not exist. */
export async function openDaily(host: Host, name = dailyName(new Date())): Promise<string | null> {
  try {
    if ((await readOrMissing(host.api, name)) !== null) {
      host.navigate(name);
      return null;
    }
    const template = await readOrMissing(host.api, dailyTemplate);
    return await host.createWith(name, template === null ? '' : fillTemplate(template, { title: displayName(name), now: new Date() }));
  } catch (err) {
    return `Could not open the daily note: ${errorText(err)}`;
  }
}

/** A new document from a template, its placeholders filled with the new name, today's date and the time. */
export async function createFromTemplate(host: Host, template: string, input: string): Promise<string | null> {
  const checked = documentName(input);
  if ('error' in checked) return checked.error;
  let text: string;
  try {
    text = await host.api.read(template);
  } catch (err) {
    return `Could not read the template: ${errorText(err)}`;
  }
  return host.createWith(checked.name, fillTemplate(text, { title: displayName(checked.name), now: new Date() }));
}

/** Keeps a document's last text before it is deleted; resolves false when the browser cannot keep it. */
export function keepDeleted(name: string, text: string): Promise<boolean> {
  return trashDocument(name, text).then(
    () => true,
    () => false,
  );
}

/** The delete failed: what was kept for it goes. */
export function forgetDeleted(name: string): Promise<void> {
  return untrash(name).catch(() => {});
}

/** Creates a deleted document again from its kept text, never over a document of the same name. */
export async function restoreDeleted(host: Host, entry: TrashEntry): Promise<string | null> {
  const problem = await host.createWith(entry.name, entry.content);
  if (problem) return problem;
  await untrash(entry.name).catch(() => {});
  return null;
}

/** Restores the document deleted last under `name` (the Undo of the delete notice). */
export async function undoDelete(host: Host, name: string): Promise<string | null> {
  const entry = (await trashed().catch(() => [])).find((e) => e.name === name);
  return entry ? restoreDeleted(host, entry) : `"${name}" is no longer kept in this browser.`;
}
