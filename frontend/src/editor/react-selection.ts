/**
 * React keeps the selection of the focused element across each of its
 * commits: when that element is editable (its `contentEditable` reads
 * "true") it walks every text node inside it to turn the selection into
 * character offsets before the commit, and back after it. With the editor
 * focused that walk covers the whole document for every re-render anywhere
 * on the page: tens of milliseconds in a long one, on every save-state change
 * or toolbar update. React never changes the editor's own DOM, so nothing is
 * lost when it does not see the editor as editable: the property reads
 * "inherit" for "true" (the browser goes by the attribute, which stays) and
 * still sets the attribute when written.
 */
export function hideFromReactSelection(dom: HTMLElement): void {
  const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'contentEditable');
  if (!own?.get || !own.set) return;
  const { get, set } = own;
  Object.defineProperty(dom, 'contentEditable', {
    configurable: true,
    get: () => {
      const value = get.call(dom) as string;
      return value === 'true' ? 'inherit' : value;
    },
    set: (value: string) => set.call(dom, value),
  });
}
