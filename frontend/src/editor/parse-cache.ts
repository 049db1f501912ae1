/**
 * Parsed documents kept for opening them again, in this tab (`ParseCache`)
 * and in the browser (parse-store.ts). Parsing the Markdown is most of the
 * time a long document takes to open (about 200 ms at 100 KB); rebuilding
 * the editor's document from a kept copy takes a tenth of that. Every editor
 * has a schema of its own, so what is kept is the document as JSON text,
 * rebuilt against the new editor's schema.
 *
 * An entry is found by the whole text it was parsed from, so it can never
 * stand for another text. Entries are made in idle moments, a few blocks at
 * a time, and each block is rebuilt and compared with the parsed one before
 * the entry is kept: a document that does not come back the same is not
 * kept.
 *
 *   const cache = new ParseCache({ entries: 8, chars: 3 << 20 });
 *   cache.put(text, await toEntry(doc, map, schema));
 *   JSON.parse(cache.get(text)!.doc)   // => the JSON to rebuild the document from
 */
import type { Node as ProseNode, Schema } from '@milkdown/kit/prose/model';
import type { SourceMap } from '../lib/source-map';

export interface ParsedDocument {
  /** The editor's document as ProseMirror JSON, in text. */
  doc: string;
  /** The text's block map (read only: it is shared by every editor that opens the text). */
  map: SourceMap;
}

/** The most recently used entries, within a number of them and of the characters of their texts. */
export class ParseCache {
  private readonly entries = new Map<string, ParsedDocument>();
  private chars = 0;

  constructor(private readonly limits: { entries: number; chars: number }) {}

  get(text: string): ParsedDocument | undefined {
    const entry = this.entries.get(text);
    if (entry) {
      // A Map keeps insertion order: the most recently used go last.
      this.entries.delete(text);
      this.entries.set(text, entry);
    }
    return entry;
  }

  put(text: string, entry: ParsedDocument): void {
    if (text.length > this.limits.chars) return;
    if (this.entries.delete(text)) this.chars -= text.length;
    this.entries.set(text, entry);
    this.chars += text.length;
    for (const key of this.entries.keys()) {
      if (this.entries.size <= this.limits.entries && this.chars <= this.limits.chars) break;
      this.entries.delete(key);
      this.chars -= key.length;
    }
  }

  get size(): number {
    return this.entries.size;
  }
}

/** Runs `work` once there is time for it; `timeLeft` says how long this slice may still take. */
export type Scheduler = (work: (timeLeft: () => number) => void) => void;

const idle: Scheduler = (work) => {
  if (typeof requestIdleCallback === 'function') requestIdleCallback((deadline) => work(() => deadline.timeRemaining()), { timeout: 2000 });
  else {
    const end = performance.now() + 8;
    setTimeout(() => work(() => end - performance.now()), 0);
  }
};

const sliceMs = 4;

/**
 * The entry for a parsed document, made a few top-level blocks per slice;
 * null when a block does not rebuild from its JSON into an equal node.
 */
export function toEntry(doc: ProseNode, map: SourceMap, schema: Schema, schedule: Scheduler = idle): Promise<ParsedDocument | null> {
  return new Promise((resolve) => {
    const content: string[] = [];
    let index = 0;
    const slice = (timeLeft: () => number) => {
      // An idle period may last 50 ms, and a key pressed meanwhile waits for the slice: a few milliseconds each.
      const until = performance.now() + sliceMs;
      do {
        if (index === doc.childCount) return resolve({ doc: `{"type":${JSON.stringify(doc.type.name)},"content":[${content.join(',')}]}`, map });
        const block = doc.child(index++);
        const json = JSON.stringify(block.toJSON());
        if (!schema.nodeFromJSON(JSON.parse(json)).eq(block)) return resolve(null);
        content.push(json);
      } while (timeLeft() > 1 && performance.now() < until);
      schedule(slice);
    };
    schedule(slice);
  });
}
