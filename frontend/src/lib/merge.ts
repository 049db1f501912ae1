/**
 * Line differences and the three-way merge of the conflict dialog, over
 * node-diff3. Lines keep their line ends, so joining the pieces gives back
 * the texts byte for byte.
 */
import { diff3Merge, diffComm } from 'node-diff3';

export function splitLines(text: string): string[] {
  return text === '' ? [] : text.split(/(?<=\n)/);
}

export type DiffLine = { kind: 'same' | 'theirs' | 'mine'; text: string };

/** The lines of `theirs` and `mine`, marked by which side has them. */
export function lineDiff(theirs: string, mine: string): DiffLine[] {
  const out: DiffLine[] = [];
  for (const part of diffComm(splitLines(theirs), splitLines(mine))) {
    if (part.common) for (const text of part.common) out.push({ kind: 'same', text });
    else {
      for (const text of part.buffer1) out.push({ kind: 'theirs', text });
      for (const text of part.buffer2) out.push({ kind: 'mine', text });
    }
  }
  return out;
}

export type MergeRegion = { kind: 'ok'; text: string } | { kind: 'conflict'; base: string; theirs: string; mine: string };

export interface Merge {
  regions: MergeRegion[];
  /** No region needs a choice. */
  clean: boolean;
}

/**
 * Merges the changes from `base` to `theirs` and from `base` to `mine`.
 * Changes to different lines are both kept; the same change on both sides
 * counts once; different changes to the same lines form a conflict region.
 */
export function mergeThree(base: string, theirs: string, mine: string): Merge {
  const regions: MergeRegion[] = [];
  for (const region of diff3Merge(splitLines(mine), splitLines(base), splitLines(theirs))) {
    if (region.ok) {
      const text = region.ok.join('');
      const last = regions[regions.length - 1];
      if (last?.kind === 'ok') last.text += text;
      else regions.push({ kind: 'ok', text });
    } else if (region.conflict) {
      regions.push({ kind: 'conflict', base: region.conflict.o.join(''), theirs: region.conflict.b.join(''), mine: region.conflict.a.join('') });
    }
  }
  return { regions, clean: regions.every((r) => r.kind === 'ok') };
}

export type Pick = 'mine' | 'theirs';

/** The merged text, taking for each conflict region (in order) the side picked; null while one is not picked. */
export function mergedText(merge: Merge, picks: ReadonlyArray<Pick | undefined>): string | null {
  let text = '';
  let n = 0;
  for (const region of merge.regions) {
    if (region.kind === 'ok') {
      text += region.text;
      continue;
    }
    const pick = picks[n++];
    if (!pick) return null;
    text += pick === 'mine' ? region.mine : region.theirs;
  }
  return text;
}
