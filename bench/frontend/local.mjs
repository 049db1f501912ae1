// Benchmark of what the editor keeps in the browser: draft writes while
// typing, and the local search index at 10,000 documents (about 17 MB), in
// headless Chromium against the real server. Not a test: it prints figures.
//
//   node bench/frontend/local.mjs <path to inkrove>     (after npm run build in frontend/)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../frontend');
const { clickParagraphInMiddle, launchBrowser, scrollToMiddle, startServer } = await import(path.join(frontend, 'e2e/harness.mjs'));

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node bench/frontend/local.mjs <path to inkrove binary>');
  process.exit(2);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;
const report = (what, value) => console.log(`${what.padEnd(64)} ${value}`);

const server = await startServer(binary);
const browser = await launchBrowser();
const dataFile = (name) => path.join(server.dataDir, name);

/** Records long tasks (over 50 ms) and the longest gap between animation frames. */
const watchMainThread = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => list.getEntries().forEach((e) => window.__longTasks.push(e.duration))).observe({ entryTypes: ['longtask'] });
  window.__maxFrameGap = 0;
  let last = performance.now();
  const frame = (now) => {
    window.__maxFrameGap = Math.max(window.__maxFrameGap, now - last);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
};

/** In the page: types `query` into the search box in one go and waits until its results are painted. */
const timeQuery = (query) =>
  new Promise((resolve) => {
    const input = document.querySelector('input[aria-label="Search text"]');
    const start = performance.now();
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setter.call(input, query);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const check = () => {
      if (document.querySelector('.search-results')?.getAttribute('data-answered') === query) {
        requestAnimationFrame(() => setTimeout(() => resolve({ ms: performance.now() - start, hits: document.querySelectorAll('.search-results .hit').length }), 0));
      } else if (performance.now() - start > 10000) resolve({ ms: NaN, hits: 0 });
      else requestAnimationFrame(check);
    };
    check();
  });

try {
  // 1. Draft writes while typing: what they take from the page's thread.
  // Documents over 512 KiB open in the source view; the rich view is one click away.
  for (const [label, size, view] of [
    ['20 KB document, rich view', 20 * 1024, 'rich'],
    ['1 MiB document, source view', 1024 * 1024, 'source'],
    ['1 MiB document, rich view', 1024 * 1024, 'rich'],
  ]) {
    const blocks = [];
    for (let i = 0, n = 0; n < size; i++) {
      const block = i % 10 === 0 ? `## Section ${i}\n` : `Paragraph ${i}: the quick brown fox jumps over the lazy dog, *again* and again, with \`code\`.\n`;
      blocks.push(block);
      n += block.length + 1;
    }
    fs.writeFileSync(dataFile('typing.md'), blocks.join('\n'));
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.addInitScript(watchMainThread);
    await page.goto(`${server.url}#/typing.md`);
    await page.waitForSelector('.rich .ProseMirror[contenteditable="true"], .source .cm-content', { timeout: 60000 });
    if (view === 'rich' && (await page.locator('.source .cm-content').count())) await page.getByRole('button', { name: 'Open in the rich view' }).click();
    if (view === 'rich') {
      await page.waitForSelector('.rich .ProseMirror[contenteditable="true"]', { timeout: 60000 });
      // Blocks far from the screen have no box in a long document: scrolled a third of the way, then a click on the paragraph in the middle.
      await scrollToMiddle(page.locator('.rich .ProseMirror'), 1 / 3);
      await page.waitForTimeout(300);
      await clickParagraphInMiddle(page);
    } else {
      // The source view draws only the lines near the screen: scrolled a third of the way, then a click on the line in the middle.
      await scrollToMiddle(page.locator('.source .cm-content'), 1 / 3);
      await page.waitForTimeout(200);
      const box = await page.locator('.source .cm-scroller').boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.keyboard.press('End');
    }
    await page.evaluate(() => {
      window.__latencies = [];
      window.__keys = [];
      performance.clearMeasures();
      window.__longTasks.length = 0;
      document.addEventListener(
        'keydown',
        (e) => {
          window.__keys.push(e.timeStamp);
          requestAnimationFrame(() => setTimeout(() => window.__latencies.push(performance.now() - e.timeStamp), 0));
        },
        true,
      );
    });
    for (const ch of 'drafts are written while this sentence is typed') {
      await page.keyboard.type(ch);
      await page.waitForTimeout(30);
    }
    await page.waitForTimeout(600);
    const got = await page.evaluate(() => ({
      text: performance.getEntriesByName('inkrove:draft-text').map((e) => e.duration),
      // Keystrokes that came in while a draft's text was being read: they waited for it.
      waited: window.__keys.flatMap((k) =>
        performance
          .getEntriesByName('inkrove:draft-text')
          .filter((e) => k >= e.startTime && k < e.startTime + e.duration)
          .map((e) => e.startTime + e.duration - k),
      ),
      put: performance.getEntriesByName('inkrove:put-drafts').map((e) => e.duration),
      latencies: window.__latencies,
      longTasks: window.__longTasks,
    }));
    const worst = Math.max(...got.text.map((t, i) => t + (got.put[i] ?? 0)));
    report(`${label}: draft writes while typing 47 characters`, String(got.put.length));
    report(`${label}: draft write on the page thread (text + copy), worst`, ms(worst));
    report(`${label}: draft write on the page thread, median`, ms(median(got.text.map((t, i) => t + (got.put[i] ?? 0)))));
    report(`${label}: keystroke to painted frame, median`, ms(median(got.latencies)));
    report(`${label}: keystrokes that waited for a draft write`, got.waited.length ? `${got.waited.length}, at most ${ms(Math.max(...got.waited))}` : 'none');
    report(`${label}: long tasks (> 50 ms) while typing and saving`, got.longTasks.length ? got.longTasks.map((d) => d.toFixed(0)).join(', ') + ' ms' : 'none');
    await context.close();
  }
  fs.rmSync(dataFile('typing.md'));

  // 2. Ten thousand documents, about 17 MB.
  const words = [];
  let seed = 42;
  const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  for (let i = 0; i < 3000; i++) words.push(Array.from({ length: 3 + Math.floor(rand() * 7) }, () => String.fromCharCode(97 + Math.floor(rand() * 26))).join(''));
  let total = 0;
  for (let i = 0; i < 10000; i++) {
    const lines = [`# Note ${i}`, ''];
    while (lines.join('\n').length < 1650) lines.push(Array.from({ length: 12 }, () => words[Math.floor(rand() * words.length)]).join(' ') + '.');
    if (i % 1000 === 7) lines.push('The kernel migration is planned for the spring.');
    const text = lines.join('\n') + '\n';
    total += text.length;
    fs.writeFileSync(dataFile(`note-${String(i).padStart(5, '0')}.md`), text);
  }
  report('corpus', `10,000 documents, ${(total / 1e6).toFixed(1)} MB`);

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript(watchMainThread);
  await page.goto(server.url);
  await page.waitForSelector('.virtual-list a', { timeout: 60000 });
  await page.keyboard.press('Control+Shift+F');
  await page.waitForSelector('input[aria-label="Search text"]');
  // While the first build runs: queries answer from what is indexed so far.
  const during = [];
  for (const q of ['kernel', 'kernel mig']) during.push((await page.evaluate(timeQuery, q)).ms);
  await page.waitForFunction(() => /10000 documents indexed/.test(document.querySelector('[data-testid="search-status"]')?.textContent ?? ''), null, { timeout: 120000, polling: 50 });
  const built = await page.evaluate(() => performance.now());
  const buildThread = await page.evaluate(() => ({ longTasks: window.__longTasks.slice(), gap: window.__maxFrameGap }));
  report('first full index build: page load to all 10,000 indexed', ms(built));
  report('first build: query answered meanwhile (keystroke to painted), worst', ms(Math.max(...during)));
  report('first build: longest gap between frames on the page', ms(buildThread.gap));
  report('first build: long tasks (> 50 ms) on the page', buildThread.longTasks.length ? buildThread.longTasks.map((d) => d.toFixed(0)).join(', ') + ' ms' : 'none');

  const queries = ['k', 'ke', 'ker', 'kern', 'kernel', 'kernel m', 'kernel mi', 'kernel mig', 'kernel migration', 'migration kernel', 'spring', words[5], `${words[5]} ${words[9].slice(0, 2)}`];
  const times = [];
  let found = 0;
  for (const q of queries) {
    const r = await page.evaluate(timeQuery, q);
    times.push(r.ms);
    if (q === 'kernel migration') found = r.hits;
  }
  report('indexed: keystroke to painted results, median', ms(median(times)));
  const worstAt = times.indexOf(Math.max(...times));
  report('indexed: keystroke to painted results, worst', `${ms(times[worstAt])} ("${queries[worstAt]}")`);
  report('indexed: hits for "kernel migration" (10 planted)', String(found));

  // The index is kept in the browser once queries pause after the build.
  const kept = () =>
    page.evaluate(
      () =>
        new Promise((resolve) => {
          const req = indexedDB.open('inkrove');
          req.onsuccess = () => {
            const get = req.result.transaction('meta').objectStore('meta').get('search-index');
            get.onsuccess = () => resolve(!!get.result);
            get.onerror = () => resolve(false);
          };
          req.onerror = () => resolve(false);
        }),
    );
  const idleFrom = Date.now();
  while (!(await kept())) {
    if (Date.now() - idleFrom > 60000) throw new Error('the index was not kept within a minute');
    await new Promise((r) => setTimeout(r, 250));
  }
  report('index kept in the browser, after the last query', ms(Date.now() - idleFrom));
  await page.close();

  // 3. Reopening with the index kept: the first query.
  const again = await context.newPage();
  await again.goto(server.url);
  await again.waitForSelector('.virtual-list a', { timeout: 60000 });
  const opened = await again.evaluate(() => performance.now());
  await again.keyboard.press('Control+Shift+F');
  await again.waitForSelector('input[aria-label="Search text"]');
  const first = await again.evaluate(timeQuery, 'kernel migration');
  report('reopened, index kept: page load to list shown', ms(opened));
  report('reopened, index kept: first query to painted results', `${ms(first.ms)} (${first.hits} hits)`);
  const second = await again.evaluate(timeQuery, 'spring kern');
  report('reopened, index kept: next query to painted results', ms(second.ms));
  await again.close();
  // The same, with the panel opened two seconds after the page (the kept index is loaded by then).
  const later = await context.newPage();
  await later.goto(server.url);
  await later.waitForSelector('.virtual-list a', { timeout: 60000 });
  await later.waitForTimeout(2000);
  await later.keyboard.press('Control+Shift+F');
  await later.waitForSelector('input[aria-label="Search text"]');
  const settled = await later.evaluate(timeQuery, 'kernel migration');
  report('reopened, panel opened 2 s after the page: first query', `${ms(settled.ms)} (${settled.hits} hits)`);
  await context.close();
} finally {
  await browser.close();
  await server.stop();
  server.cleanup();
}
