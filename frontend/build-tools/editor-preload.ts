import type { Plugin } from 'vite';

/**
 * A page opened on a document (`#/name`) needs the editor at once, so the
 * page starts fetching and compiling the editor's chunk as it loads, beside
 * the app's own script, instead of after the app's first render. A page
 * opened on the list alone does not load it.
 */
export function editorPreload(): Plugin {
  return {
    name: 'inkrove-editor-preload',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const chunk = Object.values(context.bundle ?? {}).find((c) => c.type === 'chunk' && (c.facadeModuleId ?? '').replace(/\\/g, '/').endsWith('/src/editor/markdown-editor.ts'));
        if (!chunk) throw new Error("editor preload: the editor's chunk is not in the bundle");
        const href = JSON.stringify(`./${chunk.fileName}`);
        const script = `if (location.hash.length > 2) { var editor = document.createElement('link'); editor.rel = 'modulepreload'; editor.crossOrigin = ''; editor.href = ${href}; document.head.appendChild(editor); }`;
        return [{ tag: 'script', children: script, injectTo: 'head' }];
      },
    },
  };
}
