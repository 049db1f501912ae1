import { type ComponentType, useEffect, useState } from 'react';

/**
 * A component whose code loads the first time it is `wanted`, without a
 * Suspense boundary: React holds back the content of a boundary that showed
 * its fallback for up to 300 ms, which a panel that loads in milliseconds
 * should not wait for. Null until loaded (and when the load fails).
 */
export function useLoaded<P>(load: () => Promise<{ default: ComponentType<P> }>, wanted: boolean): ComponentType<P> | null {
  const [loaded, setLoaded] = useState<{ c: ComponentType<P> } | null>(null);
  useEffect(() => {
    if (!wanted || loaded) return;
    let live = true;
    load().then(
      (m) => live && setLoaded({ c: m.default }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [load, wanted, loaded]);
  return loaded?.c ?? null;
}
