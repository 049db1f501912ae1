import type { Plugin } from 'vite';

/**
 * Two hot spots of opening a large document, fixed where the editor's
 * libraries are bundled (each rewrite must find its code, or the build fails,
 * so that an upgrade that changes it is noticed):
 *
 * - Milkdown's parser and serialiser look up the schema type of every node by
 *   spreading all node and mark types into a new object and array, once per
 *   node; the list is built once per run instead.
 * - unist-util-visit-parents names a function after every node it visits
 *   (Object.defineProperty, for stack traces); that is left out.
 */
const rewrites: Array<{ file: RegExp; find: RegExp; replace: string; count: number }> = [
  {
    file: /@milkdown[\\/]transformer[\\/]lib[\\/]index\.js$/,
    find: /Object\.values\(\{\s*\.\.\.this\.schema\.nodes,\s*\.\.\.this\.schema\.marks\s*\}\)/g,
    replace: '(this.__types ??= Object.values({ ...this.schema.nodes, ...this.schema.marks }))',
    count: 2,
  },
  {
    file: /unist-util-visit-parents[\\/]lib[\\/]index\.js$/,
    find: /Object\.defineProperty\(visit, 'name', \{\s*value:[^}]*\}\)/g,
    replace: '',
    count: 1,
  },
];

export function editorSpeedups(): Plugin {
  return {
    name: 'inkrove-editor-speedups',
    enforce: 'pre',
    transform(code, id) {
      const rewrite = rewrites.find((r) => r.file.test(id.split('?')[0]));
      if (!rewrite) return null;
      const found = code.match(rewrite.find)?.length ?? 0;
      if (found !== rewrite.count) this.error(`editor speed-up: expected ${rewrite.count} matches of ${rewrite.find} in ${id}, found ${found}`);
      return { code: code.replace(rewrite.find, rewrite.replace), map: null };
    },
  };
}
