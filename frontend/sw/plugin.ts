import fs from 'node:fs';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

/**
 * Writes sw.js into the build: the service worker of sw/service-worker.js
 * with the list of built files and a version derived from their names (which
 * carry content hashes) and from index.html.
 */
export function serviceWorker(): Plugin {
  return {
    name: 'inkrove-service-worker',
    apply: 'build',
    generateBundle(_options, bundle) {
      const files = Object.keys(bundle)
        .filter((f) => f !== 'index.html' && !f.endsWith('.map'))
        .sort();
      const hash = createHash('sha256');
      for (const f of Object.keys(bundle).sort()) {
        const item = bundle[f];
        hash.update(f);
        if (f === 'index.html' && item.type === 'asset') hash.update(item.source);
      }
      const source = fs
        .readFileSync(fileURLToPath(new URL('service-worker.js', import.meta.url)), 'utf8')
        .replace('self.__BUILD_FILES__', JSON.stringify(files))
        .replace('self.__BUILD_VERSION__', JSON.stringify(hash.digest('hex').slice(0, 16)));
      this.emitFile({ type: 'asset', fileName: 'sw.js', source });
    },
  };
}
