/**
 * The links and tags of every indexed document, kept beside the search
 * index (in its worker) so that backlinks and the tags view are answered
 * from memory instead of by reading the collection again. Each document's
 * entry is made when the index takes its text; the whole is kept in the
 * browser database with the index.
 */
import { extractLinks, type LinkRef } from './links';
import { extractTags, tagTree, tagWithin, type TagCount, type TagRef } from './tags';

export interface DocKnowledge {
  links: LinkRef[];
  tags: TagRef[];
}

/** A document linking to the one asked about: where and how. */
export interface Backlink {
  from: string;
  line: number;
  text: string;
}

/** A document holding a tag: its first line with the tag (or a tag nested under it). */
export interface Tagged {
  name: string;
  tag: string;
  line: number;
  text: string;
}

export interface KeptKnowledge {
  format: 1;
  docs: Record<string, DocKnowledge>;
}

export class KnowledgeGraph {
  private readonly docs = new Map<string, DocKnowledge>();

  static fromKept(kept: unknown): KnowledgeGraph {
    const graph = new KnowledgeGraph();
    const k = kept as KeptKnowledge | undefined;
    if (!k || k.format !== 1 || typeof k.docs !== 'object' || k.docs === null) return graph;
    for (const [name, entry] of Object.entries(k.docs)) {
      if (Array.isArray(entry?.links) && Array.isArray(entry?.tags)) graph.docs.set(name, entry);
    }
    return graph;
  }

  kept(): KeptKnowledge {
    return { format: 1, docs: Object.fromEntries(this.docs) };
  }

  get size(): number {
    return this.docs.size;
  }

  has(name: string): boolean {
    return this.docs.has(name);
  }

  set(name: string, content: string): void {
    this.docs.set(name, { links: extractLinks(content), tags: extractTags(content) });
  }

  delete(name: string): void {
    this.docs.delete(name);
  }

  /** The links to `name` from other documents (a link of a document to itself is none), by document and line. */
  backlinks(name: string): Backlink[] {
    const out: Backlink[] = [];
    for (const [from, entry] of this.docs) {
      if (from === name) continue;
      for (const link of entry.links) if (link.target === name) out.push({ from, line: link.line, text: link.text });
    }
    return out.sort((a, b) => a.from.localeCompare(b.from) || a.line - b.line);
  }

  /** The names of the documents that link to `name`. */
  linkers(name: string): Set<string> {
    return new Set(this.backlinks(name).map((b) => b.from));
  }

  /** Every tag with its number of documents, nested tags after their parent. */
  tags(): TagCount[] {
    const perDoc: string[][] = [];
    for (const entry of this.docs.values()) if (entry.tags.length) perDoc.push(entry.tags.map((t) => t.tag));
    return tagTree(perDoc);
  }

  /** The documents holding `tag` or a tag nested under it, each with its first such line. */
  tagged(tag: string): Tagged[] {
    const out: Tagged[] = [];
    for (const [name, entry] of this.docs) {
      const first = entry.tags.find((t) => tagWithin(t.tag, tag));
      if (first) out.push({ name, tag: first.tag, line: first.line, text: first.text });
    }
    return out.sort((a, b) => a.name.localeCompare(b.name));
  }
}
