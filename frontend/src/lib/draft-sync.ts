/**
 * Once the server answers again, this tab's drafts of documents that are no
 * longer open are saved, each through the same check as every save: written
 * only where the server still holds the text the draft started from.
 */
import { type Api, readOrMissing } from './api';
import { decideSync, type DraftRecord } from './drafts';
import type { DraftStore } from './drafts-store';
import { errorText } from './rename';

export interface SyncOutcome {
  saved: string[];
  /** Changed on the server as well: left for the conflict dialog when the document is opened. */
  conflicts: string[];
  failed: Array<{ name: string; error: string }>;
}

export async function syncDrafts(api: Api, store: DraftStore, tab: string, openName: string | null): Promise<SyncOutcome> {
  const outcome: SyncOutcome = { saved: [], conflicts: [], failed: [] };
  const { drafts } = await store.all();
  const mine = drafts.filter((d: DraftRecord) => d.tab === tab && d.name !== openName);
  for (const draft of mine) {
    try {
      const decision = decideSync(draft, await readOrMissing(api, draft.name));
      if (decision.kind === 'conflict') {
        outcome.conflicts.push(draft.name);
        continue;
      }
      if (decision.kind === 'write') await api.write(draft.name, draft.text);
      await store.remove(draft.id);
      outcome.saved.push(draft.name);
    } catch (err) {
      outcome.failed.push({ name: draft.name, error: errorText(err) });
    }
  }
  return outcome;
}
