// End-to-end tests: the built editor in headless Chromium against the real
// inkrove binary with a temporary data directory.
//
//   node e2e/run.mjs <path to inkrove> [name filter]
//
// Every e2e/*.test.mjs file default-exports a function that registers its
// tests with `test(name, fn)`; `fn` gets a fresh page and runs in file order.
// Screenshots go to frontend/test-results/.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { makeContext } from './context.mjs';
import { frontendDir, launchBrowser, startServer } from './harness.mjs';

const [binary, filter] = process.argv.slice(2);
if (!binary) {
  console.error('usage: node e2e/run.mjs <path to inkrove binary> [name filter]');
  process.exit(2);
}
const results = path.join(frontendDir, 'test-results');
fs.mkdirSync(results, { recursive: true });

const server = await startServer(binary);
let browser;
try {
  browser = await launchBrowser();
} catch (err) {
  await server.stop();
  server.cleanup();
  console.error(`end-to-end: could not start Chromium: ${err.message}`);
  process.exit(1);
}
const ctx = makeContext({ server, browser, results });

const tests = [];
const e2eDir = path.join(frontendDir, 'e2e');
for (const name of fs.readdirSync(e2eDir).filter((n) => n.endsWith('.test.mjs')).sort()) {
  const register = (await import(pathToFileURL(path.join(e2eDir, name)).href)).default;
  register((testName, fn) => tests.push({ name: testName, file: name, fn }), ctx);
}
const selected = filter ? tests.filter((t) => t.name.includes(filter) || t.file.includes(filter)) : tests;

let failed = 0;
const started = Date.now();
for (const [index, { name, fn }] of selected.entries()) {
  if (!browser.isConnected()) {
    browser = await launchBrowser();
    ctx.useBrowser(browser);
  }
  const page = await ctx.openPage();
  try {
    await fn(page);
    if (page.errors.length) throw new Error(`errors in the page: ${page.errors.join('; ')}`);
    console.log(`  ✓ ${name}`);
  } catch (err) {
    failed++;
    console.log(`  ✗ ${name}\n      ${String(err?.stack ?? err).split('\n').slice(0, 6).join('\n      ')}`);
    await page.screenshot({ path: path.join(results, `failed-${index + 1}.png`) }).catch(() => {});
  } finally {
    await page.context().close().catch(() => {});
  }
}
await browser.close();
await server.stop();
if (failed) console.log(`--- server log ---\n${server.log()}`);
server.cleanup();
console.log(`\nend-to-end: ${selected.length - failed} passed, ${failed} failed (${((Date.now() - started) / 1000).toFixed(1)} s); screenshots in ${path.relative(process.cwd(), results) || '.'}`);
process.exit(failed ? 1 : 0);
