// Benchmark of backlinks and the tags view at 10,000 documents (about 17 MB,
// each with links and tags), in headless Chromium against the real server,
// with the search index built and warm. Not a test: it prints figures.
//
//   node bench/frontend/knowledge.mjs <path to inkrove>     (after npm run build in frontend/)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../frontend');
const { launchBrowser, startServer } = await import(path.join(frontend, 'e2e/harness.mjs'));

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node bench/frontend/knowledge.mjs <path to inkrove binary>');
  process.exit(2);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;
const report = (what, value) => console.log(`${what.padEnd(64)} ${value}`);
const runs = 7;

const server = await startServer(binary);
const browser = await launchBrowser();
const name = (i) => `note-${String(i).padStart(5, '0')}`;

/** In the page: opens `doc` and waits until its backlinks are painted; the time from the switch and from the editor's start. */
const timeBacklinks = (doc) =>
  new Promise((resolve) => {
    const start = performance.now();
    let editorAt = NaN;
    location.hash = `#/${encodeURIComponent(doc)}.md`;
    const check = () => {
      const title = document.querySelector('.doc-title')?.textContent;
      if (Number.isNaN(editorAt) && title === doc && document.querySelector('.rich .ProseMirror')) editorAt = performance.now();
      const list = document.querySelector('[data-testid="backlinks"] [data-ready]');
      if (title === doc && list && list.children.length > 0) {
        requestAnimationFrame(() =>
          setTimeout(() => {
            const end = performance.now();
            resolve({ fromSwitch: end - start, fromEditor: Number.isNaN(editorAt) ? 0 : Math.max(0, end - editorAt), count: list.children.length });
          }, 0),
        );
      } else if (performance.now() - start > 20000) resolve({ fromSwitch: NaN, fromEditor: NaN, count: 0 });
      else requestAnimationFrame(check);
    };
    check();
  });

/** In the page: waits until the mentions list (or its empty note) is painted after the backlinks. */
const timeMentions = () =>
  new Promise((resolve) => {
    const start = performance.now();
    const check = () => {
      const panel = document.querySelector('[data-testid="backlinks"]');
      const list = panel?.querySelector('[aria-label="Unlinked mentions"]');
      const empty = panel && /No other document names/.test(panel.textContent);
      if (list || empty) requestAnimationFrame(() => setTimeout(() => resolve({ ms: performance.now() - start, count: list?.children.length ?? 0 }), 0));
      else if (performance.now() - start > 20000) resolve({ ms: NaN, count: 0 });
      else requestAnimationFrame(check);
    };
    check();
  });

/** In the page: opens the tags view and waits until the list of tags is painted; then chooses `tag` and waits for its documents. */
const timeTags = (tag) =>
  new Promise((resolve) => {
    const start = performance.now();
    [...document.querySelectorAll('button')].find((b) => b.textContent === 'Tags')?.click();
    let listed = NaN;
    let tags = 0;
    const check = () => {
      const list = document.querySelector('.tag-list[data-ready]');
      if (Number.isNaN(listed) && list) {
        listed = performance.now() - start;
        tags = list.children.length;
        [...list.querySelectorAll('button')].find((b) => b.textContent.startsWith(`#${tag} `))?.click();
      }
      const docs = document.querySelector(`[aria-label="Documents tagged #${tag}"]`);
      if (!Number.isNaN(listed) && docs && docs.querySelector('.hit')) {
        requestAnimationFrame(() =>
          setTimeout(() => {
            const total = performance.now() - start;
            document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
            document.querySelector('[role="dialog"] button[aria-label="Close"]')?.click();
            resolve({ listed, total, tags, docs: docs.children.length });
          }, 0),
        );
      } else if (performance.now() - start > 20000) resolve({ listed: NaN, total: NaN, tags, docs: 0 });
      else requestAnimationFrame(check);
    };
    check();
  });

try {
  // Ten thousand documents: each links to three others (wiki, labelled, Markdown) and holds two tags out of 200 (half nested).
  const words = [];
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const pick = (n) => Math.floor(rand() * n);
  for (let i = 0; i < 3000; i++) words.push(Array.from({ length: 3 + pick(7) }, () => String.fromCharCode(97 + pick(26))).join(''));
  const tags = Array.from({ length: 200 }, (_, i) => (i % 2 ? `area${i % 20}/topic${i}` : `tag${i}`));
  // The documents the figures are read for: linked to from 60 others each (and named in text by some).
  const targets = [42, 4242, 9001];
  let total = 0;
  for (let i = 0; i < 10000; i++) {
    const lines = [`# Note ${i}`, ''];
    while (lines.join('\n').length < 1500) lines.push(Array.from({ length: 12 }, () => words[pick(words.length)]).join(' ') + '.');
    lines.push(`See [[${name(pick(10000))}]] and [[${name(pick(10000))}|that note]], or [the other](${name(pick(10000))}.md).`);
    lines.push(`Filed under #${tags[pick(200)]} and #${tags[pick(200)]}.`);
    if (i % 166 === 1) for (const t of targets) lines.push(`Back to [[${name(t)}]].`);
    if (i % 500 === 3) lines.push(`A mention of ${name(targets[0])} without a link.`);
    const text = lines.join('\n') + '\n';
    total += text.length;
    fs.writeFileSync(path.join(server.dataDir, `${name(i)}.md`), text);
  }
  report('corpus', `10,000 documents, ${(total / 1e6).toFixed(1)} MB, 3 links and 2 tags each`);

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => localStorage.setItem('inkrove-backlinks', '1'));
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForSelector('.virtual-list a', { timeout: 60000 });
  // The index is built in the background; the search panel says when every document is in.
  await page.keyboard.press('Control+Shift+F');
  await page.waitForFunction(() => /10000 documents indexed/.test(document.querySelector('[data-testid="search-status"]')?.textContent ?? ''), null, { timeout: 180000, polling: 100 });
  await page.keyboard.press('Escape');
  report('index built (page load to all 10,000 indexed)', ms(await page.evaluate(() => performance.now())));

  const fromSwitch = [];
  const fromEditor = [];
  const mentions = [];
  let count = 0;
  let mentioned = 0;
  for (let r = 0; r < runs; r++) {
    for (const t of targets) {
      // Away first, so that each run opens the document anew.
      await page.evaluate((d) => (location.hash = `#/${d}.md`), name(r + 100));
      await page.waitForFunction((d) => document.querySelector('.doc-title')?.textContent === d && document.querySelector('[data-testid="backlinks"] [data-ready], [data-testid="backlinks"] p.muted'), name(r + 100), { timeout: 20000 });
      const got = await page.evaluate(timeBacklinks, name(t));
      fromSwitch.push(got.fromSwitch);
      fromEditor.push(got.fromEditor);
      count = Math.max(count, got.count);
      const m = await page.evaluate(timeMentions);
      mentions.push(m.ms);
      if (t === targets[0]) mentioned = m.count;
    }
  }
  report(`backlinks: document switch to list painted, median of ${fromSwitch.length}`, ms(median(fromSwitch)));
  report('backlinks: document switch to list painted, worst', ms(Math.max(...fromSwitch)));
  report('backlinks: editor shown to list painted, median', ms(median(fromEditor)));
  report('backlinks: editor shown to list painted, worst', ms(Math.max(...fromEditor)));
  report('backlinks: documents listed for one target (most)', String(count));
  report('unlinked mentions: after the backlinks, median', ms(median(mentions)));
  report('unlinked mentions: listed for the first target', String(mentioned));

  const listed = [];
  const chosen = [];
  let shape = '';
  for (let r = 0; r < runs; r++) {
    const got = await page.evaluate(timeTags, r % 2 ? 'area3' : 'tag10');
    listed.push(got.listed);
    chosen.push(got.total);
    shape = `${got.tags} tags, ${got.docs} documents for the last one chosen`;
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), null, { timeout: 5000 });
  }
  // The first opening also loads the view's code.
  report('tags view: first click to every tag painted (code loaded then)', ms(listed[0]));
  report(`tags view: click to every tag painted, median of the next ${runs - 1}`, ms(median(listed.slice(1))));
  report('tags view: click to every tag painted, worst of those', ms(Math.max(...listed.slice(1))));
  report('tags view: click to a chosen tag’s documents painted, median', ms(median(chosen)));
  report('tags view: shown', shape);
  await context.close();
} finally {
  await browser.close();
  await server.stop();
  server.cleanup();
}
