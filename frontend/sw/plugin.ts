import fs from 'node:fs';
import path from 'node:path';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

/**
 * Writes sw.js into the build: the service worker of sw/service-worker.js
 * with the list of built files and a version derived from their names (which
 * carry content hashes) and from index.html.
 *
 * The list is taken once the files are written: until then the bundle still
 * holds chunks that are dropped later (a lazily loaded module that only
 * imports a style sheet leaves an empty chunk, which is removed), and a
 * worker that lists a file the server does not have fails to install.
 */
export function serviceWorker(): Plugin {
  return {
    name: 'inkrove-service-worker',
    apply: 'build',
    writeBundle(options, bundle) {
      const dir = options.dir ?? 'build';
      const files = Object.keys(bundle)
        .filter((f) => f !== 'index.html' && !f.endsWith('.map'))
        .filter((f) => fs.existsSync(path.join(dir, f)))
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
      fs.writeFileSync(path.join(dir, 'sw.js'), source);
    },
  };
}
