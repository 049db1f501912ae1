/**
 * In a very long document, the blocks far from the screen and from the caret
 * are not rendered at all (`content-visibility: hidden`), where a long one
 * leaves that to the browser (`content-visibility: auto`). The browser checks
 * every `auto` block against the screen in each frame that changed anything:
 * about 20 ms a frame for the ~10,000 blocks of a 1 MiB document, which is
 * most of what a keystroke costs there. Here the set of rendered blocks is
 * worked out only when the page scrolls or the caret leaves it.
 *
 * Rendered are: the blocks within two screens of the visible ones, the
 * blocks around the caret, and the first and last blocks of the document (so
 * that Ctrl+Home and Ctrl+End land on rendered text). Which ones is one rule
 * of `:nth-child` ranges in a style sheet of the editor's own, so the
 * editor's DOM is never touched and the editor never sees a change of it.
 * Blocks that are not rendered keep their place, at the height they last had
 * (`contain-intrinsic-size: auto`); they are still in the document, its
 * selection, copying and export, but not shown to assistive technology, so
 * this is only for documents too long for the rich view to be the default.
 * The whole document is rendered for printing.
 */
import { Plugin } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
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

/** The index of the first of `blocks` whose bottom edge is at or below `y` (viewport coordinates). */
function blockAt(blocks: HTMLCollection, y: number): number {
  let low = 0;
  let high = blocks.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (blocks[mid].getBoundingClientRect().bottom < y) low = mid + 1;
    else high = mid;
  }
  return low;
}

const inside = (index: number, [first, last]: Range, guard = 0) => index >= first + guard && index <= last - guard;

/**
 * The style rule that renders only the blocks in `ranges` (indices from 0) of
 * the editor marked `id`, or '' when all of them are.
 */
export function farBlocksRule(id: string, ranges: Range[], count: number): string {
  const rendered = ranges
    .map(([first, last]): Range => [Math.max(0, first), Math.min(count - 1, last)])
    .filter(([first, last]) => first <= last)
    .sort((a, b) => a[0] - b[0]);
  const merged: Range[] = [];
  for (const range of rendered) {
    const previous = merged[merged.length - 1];
    if (previous && range[0] <= previous[1] + 1) previous[1] = Math.max(previous[1], range[1]);
    else merged.push([...range]);
  }
  if (merged.length === 1 && merged[0][0] === 0 && merged[0][1] === count - 1) return '';
  const kept = merged.map(([first, last]) => `:not(:nth-child(n+${first + 1}):nth-child(-n+${last + 1}))`).join('');
  return `.ProseMirror[data-far-blocks="${id}"] > ${kept} { content-visibility: hidden; }`;
}

let editors = 0;

class FarBlocks {
  private readonly style = document.createElement('style');
  private screen: Range = [0, -1];
  private caret: Range = [0, -1];
  private count = 0;
  /** The number of blocks when the rule was last written. */
  private renderedCount = 0;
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
    this.update();
  }

  /** After each transaction: follow the caret at once, and the blocks' new places in the next frame. */
  update() {
    const { doc, selection } = this.view.state;
    if (doc.childCount < farBlocksFrom) {
      this.count = doc.childCount;
      return this.write('');
    }
    const caret = doc.resolve(selection.head).index(0);
    const moved = doc.childCount !== this.count;
    this.count = doc.childCount;
    if (!inside(caret, this.caret, 10)) {
      this.caret = [caret - aroundCaret, caret + aroundCaret];
      this.render();
    }
    if (moved || this.screen[1] < 0) this.schedule();
  }

  private readonly schedule = () => {
    if (!this.frame) this.frame = requestAnimationFrame(this.measure);
  };

  /** Works out which blocks are on or near the screen; renders others only when the screen nears the edge of those rendered. */
  private readonly measure = () => {
    this.frame = 0;
    if (this.view.isDestroyed || this.count < farBlocksFrom) return;
    const blocks = this.view.dom.children;
    // Blocks map one to one to elements; anything else there and nothing is hidden.
    if (blocks.length !== this.count) return this.write('');
    const height = window.innerHeight;
    const near: Range = [blockAt(blocks, -height), blockAt(blocks, 2 * height)];
    if (this.screen[1] >= 0 && inside(near[0], this.screen) && inside(near[1], this.screen) && this.renderedCount === this.count) return;
    this.screen = [blockAt(blocks, -screens * height), blockAt(blocks, (screens + 1) * height)];
    this.render();
  };

  private render() {
    const ends: Range[] = [
      [0, atEnds - 1],
      [this.count - atEnds, this.count - 1],
    ];
    const screen: Range[] = this.screen[1] >= 0 ? [this.screen] : [];
    this.renderedCount = this.count;
    this.write(this.printing ? '' : farBlocksRule(this.id, [...ends, ...screen, this.caret], this.count));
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
      return { update: () => far.update(), destroy: () => far.destroy() };
    },
  });
});
