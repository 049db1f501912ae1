import { type ReactNode, useEffect, useRef, useState } from 'react';

/**
 * A list that renders only the rows in view (plus a few around), so ten
 * thousand documents cost no more than a screenful.
 */
export function VirtualList<T>(props: {
  items: readonly T[];
  rowHeight: number;
  label: string;
  /** `tabbable`: the one row that Tab stops at (the active row when it is drawn, else the first drawn). */
  render: (item: T, index: number, tabbable: boolean) => ReactNode;
  keyOf: (item: T) => string;
  /** Scrolls this index into view when it changes. */
  activeIndex?: number;
}) {
  const { items, rowHeight, label, render, keyOf, activeIndex } = props;
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setHeight(el.clientHeight));
    observer.observe(el);
    setHeight(el.clientHeight);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    const el = box.current;
    if (!el || activeIndex === undefined || activeIndex < 0) return;
    const top = activeIndex * rowHeight;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + rowHeight > el.scrollTop + el.clientHeight) el.scrollTop = top + rowHeight - el.clientHeight;
  }, [activeIndex, rowHeight]);

  const overscan = 8;
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(items.length, Math.ceil((scrollTop + height) / rowHeight) + overscan);
  const tabRow = activeIndex !== undefined && activeIndex >= first && activeIndex < last ? activeIndex : first;
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    rows.push(
      <li key={keyOf(items[i])} style={{ top: i * rowHeight, height: rowHeight }} aria-setsize={items.length} aria-posinset={i + 1}>
        {render(items[i], i, i === tabRow)}
      </li>,
    );
  }
  return (
    <div ref={box} className="virtual-list" onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      <ul aria-label={label} style={{ height: items.length * rowHeight }}>
        {rows}
      </ul>
    </div>
  );
}
