/**
 * Saving a document that is not open (a mention turned into a link):
 * through a DocumentSession, as every save, so the text is written only if
 * the server still holds the version it was made from.
 */
import type { Api } from './api';
import { remember } from './doc-cache';
import { errorText } from './rename';
import { runningSearchClient } from './search-client';
import { DocumentSession } from './session';

/** Writes `next` over `base` unless the server's copy is no longer `base`. Resolves null when saved, else the reason. */
export async function saveChange(api: Api, name: string, base: string, next: string): Promise<string | null> {
  let problem: string | null = null;
  const session = new DocumentSession(
    api,
    name,
    base,
    () => next,
    {
      onState: (state) => {
        if (state.kind === 'conflict') problem = `"${name}" was changed elsewhere meanwhile; nothing was written.`;
        else if (state.kind === 'failed') problem = `Could not save "${name}": ${state.error}`;
      },
      onReload: () => {},
      onMissing: () => {},
      onSaved: (saved) => {
        void remember(name, saved);
        runningSearchClient()?.updated(name, saved);
      },
    },
    { pollMs: 0 },
  );
  try {
    session.changed();
    const ok = await session.saveNow();
    return ok ? null : (problem ?? `Could not save "${name}".`);
  } catch (err) {
    return errorText(err);
  } finally {
    session.dispose();
  }
}
