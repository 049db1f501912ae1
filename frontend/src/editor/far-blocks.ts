/**
 * In a very long document, the blocks far from the screen and from the caret
 * are left out of layout (`display: none`), where a long one leaves the
 * blocks off the screen to the browser (`content-visibility: auto`). With
 * ~10,000 blocks (1 MiB) the browser's own work in every frame that changed
 * anything grows with the number of blocks: checking each `auto` block
 * against the screen (about 20 ms), laying out the editor's children again
 * after a keystroke (7–17 ms) and hit testing the pointer (2–7 ms). Left out
 * of layout, a block costs none of that.
 *
 * Laid out are: the blocks within two screens of the visible ones, the
 * blocks around the caret, and the first and last blocks of the document.
 * Which ones is one rule of `:nth-child` ranges in a style sheet of the
 * editor's own, so the editor's DOM is never touched and the editor never
 * sees a change of it. A run of blocks left out keeps its place: the space it
 * took is the top margin of the block after it, from a table of where each
 * block's box was when last laid out (blocks left out have no box to ask).
 * The table is read once with every block laid out, then kept up to date
 * from the blocks laid out and the blocks each transaction adds or removes.
 * The set changes in the frame after a scroll or resize, when the screen
 * nears the edge of what is laid out, and at once when the caret leaves its
 * run, before the editor scrolls to it.
 *
 * Blocks left out are still in the document, its selection, copying and
 * export, but not shown to assistive technology, so this is only for
 * documents too long for the rich view to be the default. Printing lays out
 * every block.
 */
import { Plugin } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { changedBlocks } from './block-decorations';
import { $prose } from '@milkdown/kit/utils';

/** From this many top-level blocks on (about 500 KB of prose), far blocks are not rendered. */
export const farBlocksFrom = 5_000;
/** Screens of blocks rendered above and below the visible ones. */
const screens = 2;
/** Blocks rendered around the caret. */
const aroundCaret = 50;
/** Blocks rendered at each end of the document. */
const atEnds = 20;

type Range = [first: number, last: number];

const inside = (index: number, [first, last]: Range, guard = 0) => index >= first + guard && index <= last - guard;

/** `ranges` (indices from 0) within `count` blocks, sorted, with overlapping and touching ones merged. */
function mergeRanges(ranges: Range[], count: number): Range[] {
  const clipped = ranges
    .map(([first, last]): Range => [Math.max(0, first), Math.min(count - 1, last)])
    .filter(([first, last]) => first <= last)
    .sort((a, b) => a[0] - b[0]);
  const merged: Range[] = [];
  for (const range of clipped) {
    const previous = merged[merged.length - 1];
    if (previous && range[0] <= previous[1] + 1) previous[1] = Math.max(previous[1], range[1]);
    else merged.push([...range]);
  }
  return merged;
}

/**
 * The style rule that lays out only the blocks in `merged` (indices from 0)
 * of the editor marked `id`, or '' when that is all of them. Each run of
 * blocks left out is `display: none` (with `content-visibility: visible`, or
 * the browser would still check it against the screen), and the space it
 * took, `gaps[i]` pixels between `merged[i]` and `merged[i + 1]`, becomes the
 * top margin of the block after it.
 */
export function farBlocksRule(id: string, merged: Range[], count: number, gaps: number[]): string {
  if (merged.length === 0 || (merged.length === 1 && merged[0][0] === 0 && merged[0][1] === count - 1)) return '';
  const editor = `.ProseMirror[data-far-blocks="${id}"] >`;
  const kept = merged.map(([first, last]) => `:not(:nth-child(n+${first + 1}):nth-child(-n+${last + 1}))`).join('');
  const margins = gaps.map((gap, i) => `${editor} :nth-child(${merged[i + 1][0] + 1}) { margin-top: ${gap.toFixed(1)}px; }`);
  return [`${editor} ${kept} { display: none; content-visibility: visible; }`, ...margins].join('\n');
}

/** The first index whose bottom is at or below `y`, in `bottoms` (ascending). */
function indexAt(bottoms: Float64Array, count: number, y: number): number {
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (bottoms[mid] < y) low = mid + 1;
    else high = mid;
  }
  return low;
}

let editors = 0;

class FarBlocks {
  private readonly style = document.createElement('style');
  private screen: Range = [0, -1];
  private caret: Range = [0, -1];
  private count = 0;
  /**
   * Where each block's box starts and ends, from the editor's top, as last
   * laid out: blocks left out of layout have no box to ask. Null until
   * measured, and whenever nothing is left out.
   */
  private tops: Float64Array | null = null;
  private bottoms: Float64Array | null = null;
  private merged: Range[] = [];
  private frame = 0;
  private printing = false;

  constructor(
    private readonly view: EditorView,
    private readonly id: string,
  ) {
    document.head.append(this.style);
    window.addEventListener('scroll', this.schedule, { capture: true, passive: true });
    window.addEventListener('resize', this.schedule, { passive: true });
    window.addEventListener('beforeprint', this.beforePrint);
    window.addEventListener('afterprint', this.afterPrint);
    this.count = view.state.doc.childCount;
    this.schedule();
  }

  /** After each transaction: keep the table in step with added and removed blocks, and follow the caret at once. */
  update(previous: ProseNode) {
    const { doc, selection } = this.view.state;
    if (doc.childCount < farBlocksFrom) return this.reset(doc.childCount);
    if (!this.tops) {
      this.count = doc.childCount;
      return this.schedule();
    }
    if (doc.childCount !== this.count) this.splice(previous, doc);
    const caret = doc.resolve(selection.head).index(0);
    if (!inside(caret, this.caret, 10)) {
      this.caret = [caret - aroundCaret, caret + aroundCaret];
      this.render();
    }
  }

  /** Blocks were added or removed: their rows of the table follow, the ranges after them move. */
  private splice(before: ProseNode, after: ProseNode) {
    const changed = changedBlocks(before, after);
    const delta = after.childCount - this.count;
    if (!changed || !this.tops || !this.bottoms) return this.reset(after.childCount);
    const { index } = changed;
    let last = index;
    for (let offset = changed.from; last < after.childCount && offset < changed.to; last++) offset += after.child(last).nodeSize;
    // The old rows from `index` on: those past the change move by `delta`; the new ones in it start empty at the change.
    const tops = new Float64Array(after.childCount);
    const bottoms = new Float64Array(after.childCount);
    const tail = last - delta;
    tops.set(this.tops.subarray(0, index));
    bottoms.set(this.bottoms.subarray(0, index));
    const at = index > 0 ? this.bottoms[index - 1] : 0;
    tops.fill(at, index, last);
    bottoms.fill(at, index, last);
    if (tail >= 0 && tail <= this.count) {
      tops.set(this.tops.subarray(tail), last);
      bottoms.set(this.bottoms.subarray(tail), last);
    }
    this.tops = tops;
    this.bottoms = bottoms;
    this.count = after.childCount;
    const shift = (range: Range): Range => (range[0] >= index ? [range[0] + delta, range[1] + delta] : range[1] >= index ? [range[0], range[1] + delta] : range);
    this.screen = shift(this.screen);
    this.caret = shift(this.caret);
    this.render();
    this.schedule();
  }

  /** Lays out every block and forgets the table; it is read again in the next frame unless `again` is false. */
  private reset(count: number, again = true) {
    this.count = count;
    this.tops = null;
    this.bottoms = null;
    this.merged = [];
    this.write('');
    if (again && count >= farBlocksFrom) this.schedule();
  }

  private readonly schedule = () => {
    if (!this.frame) this.frame = requestAnimationFrame(this.measure);
  };

  /**
   * In the frame after a scroll, a resize or a change: reads the boxes of the
   * blocks laid out, and lays out others when the screen nears the edge of
   * those.
   */
  private readonly measure = () => {
    this.frame = 0;
    if (this.view.isDestroyed || this.printing || this.count < farBlocksFrom) return;
    const blocks = this.view.dom.children;
    // Blocks map one to one to elements; anything else there and all are
    // laid out, until a later change is looked at again.
    if (blocks.length !== this.count) return this.reset(this.count, false);
    const origin = this.view.dom.getBoundingClientRect().top;
    if (!this.tops || !this.bottoms) {
      this.tops = new Float64Array(this.count);
      this.bottoms = new Float64Array(this.count);
      for (let i = 0; i < this.count; i++) this.read(blocks[i], i, origin);
      const caret = this.view.state.doc.resolve(this.view.state.selection.head).index(0);
      this.caret = [caret - aroundCaret, caret + aroundCaret];
    } else {
      this.readLaidOut(blocks, origin);
    }
    const height = window.innerHeight;
    const at = (y: number) => indexAt(this.bottoms!, this.count, y - origin);
    const near: Range = [at(-height), at(2 * height)];
    if (this.screen[1] >= 0 && inside(near[0], this.screen) && inside(near[1], this.screen) && this.merged.length) return;
    this.screen = [at(-screens * height), at((screens + 1) * height)];
    this.render();
  };

  private read(block: Element, i: number, origin: number) {
    const box = block.getBoundingClientRect();
    this.tops![i] = box.top - origin;
    this.bottoms![i] = box.bottom - origin;
  }

  /** Reads the blocks laid out now; each run of blocks left out moves with the block after it. */
  private readLaidOut(blocks: HTMLCollection, origin: number) {
    const tops = this.tops!;
    const bottoms = this.bottoms!;
    let next = 0;
    for (const [first, last] of this.merged) {
      if (last >= this.count) break;
      const shift = blocks[first].getBoundingClientRect().top - origin - tops[first];
      for (let i = next; i < first; i++) {
        tops[i] += shift;
        bottoms[i] += shift;
      }
      for (let i = first; i <= last; i++) this.read(blocks[i], i, origin);
      next = last + 1;
    }
  }

  private render() {
    if (this.printing || !this.tops || !this.bottoms) return;
    const ends: Range[] = [
      [0, atEnds - 1],
      [this.count - atEnds, this.count - 1],
    ];
    const screen: Range[] = this.screen[1] >= 0 ? [this.screen] : [];
    this.merged = mergeRanges([...ends, ...screen, this.caret], this.count);
    const gaps = this.merged.slice(1).map(([first], i) => Math.max(0, this.tops![first] - this.bottoms![this.merged[i][1]]));
    this.write(farBlocksRule(this.id, this.merged, this.count, gaps));
  }

  private write(rule: string) {
    if (this.style.textContent !== rule) this.style.textContent = rule;
  }

  private readonly beforePrint = () => {
    this.printing = true;
    this.write('');
  };

  private readonly afterPrint = () => {
    this.printing = false;
    this.render();
  };

  destroy() {
    cancelAnimationFrame(this.frame);
    window.removeEventListener('scroll', this.schedule, { capture: true });
    window.removeEventListener('resize', this.schedule);
    window.removeEventListener('beforeprint', this.beforePrint);
    window.removeEventListener('afterprint', this.afterPrint);
    this.style.remove();
  }
}

export const farBlocks = $prose(() => {
  const id = String(++editors);
  return new Plugin({
    props: { attributes: { 'data-far-blocks': id } },
    view: (view) => {
      const far = new FarBlocks(view, id);
      return { update: (_view, previous) => far.update(previous.doc), destroy: () => far.destroy() };
    },
  });
});
