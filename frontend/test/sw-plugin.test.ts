// @vitest-environment node
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterEach, expect, test } from 'vitest';
import { serviceWorker } from '../sw/plugin';

const dirs: string[] = [];
afterEach(() => {
  for (const dir of dirs.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
});

/** Runs the plugin's hook on a bundle of which only `written` reached the disk. */
function listedFiles(bundleNames: string[], written: string[]): string[] {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'inkrove-sw-'));
  dirs.push(dir);
  fs.mkdirSync(path.join(dir, 'assets'));
  for (const name of written) fs.writeFileSync(path.join(dir, name), '');
  const bundle = Object.fromEntries(bundleNames.map((name) => [name, { type: 'asset', source: '' }]));
  const hook = serviceWorker().writeBundle as (options: { dir: string }, bundle: unknown) => void;
  hook.call({}, { dir }, bundle);
  const source = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
  return JSON.parse(/const files = (\[.*\]);/.exec(source)![1]);
}

test('the worker lists every written file but the page and source maps, and no chunk that was dropped', () => {
  const written = ['index.html', 'assets/index-a1.js', 'assets/index-a1.js.map', 'assets/panel-b2.css'];
  // assets/panel-c3.js stands for the empty chunk of a module that only imports a style sheet.
  expect(listedFiles([...written, 'assets/panel-c3.js'], written)).toEqual(['assets/index-a1.js', 'assets/panel-b2.css']);
});
