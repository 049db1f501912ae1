// Benchmark of the browser editor against the real server in headless
// Chromium. Not a test: it prints figures.
//
//   node bench/frontend/bench.mjs <path to inkrove> [first-load|list|big|math]     (after npm run build in frontend/)
//
// Measures: first load to an editable document, the gzipped size of the
// JavaScript and CSS the first screen loads, rendering and filtering a list of
// 10,000 documents, and opening, typing and saving in a 100 KB and a 1 MiB
// document, and typing beside 50 formulas and 5 diagrams against the same
// document without them.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../frontend');
// The harness lives with the editor's end-to-end tests and its packages.
const { clickParagraphInMiddle, launchBrowser, scrollToMiddle, startServer } = await import(path.join(frontend, 'e2e/harness.mjs'));

const binary = process.argv[2];
// An optional second argument runs one part only: first-load, list, big or math.
const only = process.argv[3] ?? '';
const runs = (part) => only === '' || only === part;
if (!binary) {
  console.error('usage: node bench/frontend/bench.mjs <path to inkrove binary>');
  process.exit(2);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => `${x.toFixed(1)} ms`;
const figures = [];
const report = (what, value) => {
  figures.push([what, value]);
  console.log(`${what.padEnd(52)} ${value}`);
};

// 1. Initial payload: what index.html loads before anything is lazy.
{
  const build = path.join(frontend, 'build');
  const html = fs.readFileSync(path.join(build, 'index.html'), 'utf8');
  const refs = [...html.matchAll(/(?:src|href)="\.\/(assets\/[^"]+\.(js|css))"/g)];
  let js = 0;
  let css = 0;
  for (const [, ref, kind] of refs) {
    const size = zlib.gzipSync(fs.readFileSync(path.join(build, ref)), { level: 9 }).length;
    if (kind === 'js') js += size;
    else css += size;
  }
  const lazy = fs
    .readdirSync(path.join(build, 'assets'))
    .filter((f) => f.endsWith('.js') && !refs.some(([, r]) => r.endsWith(f)))
    .reduce((sum, f) => sum + zlib.gzipSync(fs.readFileSync(path.join(build, 'assets', f)), { level: 9 }).length, 0);
  report('initial JavaScript, gzipped', `${(js / 1024).toFixed(1)} KiB`);
  report('initial CSS, gzipped', `${(css / 1024).toFixed(1)} KiB`);
  report('lazily loaded JavaScript (both views, search, formulas, diagrams), gzipped', `${(lazy / 1024).toFixed(1)} KiB`);
}

const server = await startServer(binary);
const browser = await launchBrowser();
const dataFile = (name) => path.join(server.dataDir, name);

async function freshPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  return context.newPage();
}

/** Milliseconds from navigation start until the editor accepts input. */
const richEditable = '.rich .ProseMirror[contenteditable="true"]';
// Documents over 512 KiB open in the source view.
const sourceEditable = '.source .cm-content[contenteditable="true"]';
async function loadToEditable(page, name, editable = richEditable) {
  await page.goto(`${server.url}#/${encodeURIComponent(name)}`, { waitUntil: 'commit' });
  await page.waitForSelector(editable, { timeout: 60000 });
  return page.evaluate(() => performance.now());
}

/**
 * Runs in the page: from now on each key's latency, from the key event until
 * the frame after its change has been painted, goes to window.__latencies, and
 * every main-thread task over 50 ms to window.__longTasks.
 */
function measureKeystrokes() {
  window.__latencies = [];
  window.__longTasks = [];
  new PerformanceObserver((list) => list.getEntries().forEach((e) => window.__longTasks.push(e.duration))).observe({ entryTypes: ['longtask'] });
  document.addEventListener(
    'keydown',
    (event) => {
      const start = event.timeStamp;
      requestAnimationFrame(() => setTimeout(() => window.__latencies.push(performance.now() - start), 0));
    },
    true,
  );
}

try {
  // 2. First load to editable, cold cache each time.
  if (runs('first-load')) {
    const doc = '# Notes\n\n' + Array.from({ length: 40 }, (_, i) => `Paragraph ${i} with *some* text and a [link](https://example.com).\n`).join('\n');
    fs.writeFileSync(dataFile('notes.md'), doc);
    const times = [];
    for (let i = 0; i < 7; i++) {
      const page = await freshPage();
      times.push(await loadToEditable(page, 'notes.md'));
      await page.context().close();
    }
    report('first load to editable (4 KB document, cold), median', ms(median(times)));
    report('first load to editable (4 KB document, cold), worst', ms(Math.max(...times)));
  }

  // 3. Ten thousand documents.
  if (runs('list')) {
    for (let i = 0; i < 10000; i++) fs.writeFileSync(dataFile(`doc-${String(i).padStart(5, '0')}.md`), `# Document ${i}\n`);
    const page = await freshPage();
    await page.goto(server.url, { waitUntil: 'commit' });
    await page.waitForSelector('.virtual-list a');
    const listed = await page.evaluate(() => performance.now());
    const rows = await page.locator('.virtual-list li').count();
    report('10,000 documents: load to list shown', ms(listed));
    report('10,000 documents: rows in the DOM', String(rows));

    const filterTimes = [];
    for (const q of ['doc-09', 'doc-0999', '7', '']) {
      const t = await page.evaluate(async (query) => {
        const input = document.querySelector('input[aria-label="Filter documents"]');
        const before = document.querySelector('.virtual-list ul')?.getAttribute('aria-label');
        const start = performance.now();
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        setter.call(input, query);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        for (;;) {
          await new Promise((r) => requestAnimationFrame(() => r()));
          const now = document.querySelector('.virtual-list ul')?.getAttribute('aria-label');
          if (now !== before || performance.now() - start > 2000) return performance.now() - start;
        }
      }, q);
      filterTimes.push(t);
    }
    report('10,000 documents: filter keystroke to updated list, median', ms(median(filterTimes)));
    report('10,000 documents: filter keystroke to updated list, worst', ms(Math.max(...filterTimes)));

    const scroll = await page.evaluate(async () => {
      const list = document.querySelector('.virtual-list');
      const frames = [];
      let last = performance.now();
      for (let i = 0; i < 60; i++) {
        list.scrollTop += 2000;
        await new Promise((r) => requestAnimationFrame(() => r()));
        const now = performance.now();
        frames.push(now - last);
        last = now;
      }
      return frames;
    });
    report('10,000 documents: scroll frame time, median', ms(median(scroll)));
    report('10,000 documents: scroll frame time, worst', ms(Math.max(...scroll)));
    await page.context().close();
    for (let i = 0; i < 10000; i++) fs.rmSync(dataFile(`doc-${String(i).padStart(5, '0')}.md`));
  }

  // 4. The floor of the keystroke measure below: a bare editable element on an
  // empty page in the same browser. Its figures are the wait for the next
  // frame and the browser's own work, which no editor can go below.
  if (runs('big')) {
    const page = await freshPage();
    await page.setContent('<div contenteditable="true" style="width: 40em">A paragraph.</div>');
    await page.click('[contenteditable]');
    await page.keyboard.press('End');
    await page.evaluate(measureKeystrokes);
    for (const ch of ' typing in the middle of a big document') {
      await page.keyboard.type(ch);
      await page.waitForTimeout(30);
    }
    const typed = await page.evaluate(() => window.__latencies);
    report('floor (bare editable element): keystroke to painted frame, median', ms(median(typed)));
    report('floor (bare editable element): keystroke to painted frame, p95', ms(pct(typed, 0.95)));
    await page.context().close();
  }

  // 5. Opening and typing in a 100 KB and a 1 MiB document.
  for (const [label, target] of runs('big')
    ? [
        ['100 KB', 100 * 1024],
        ['1 MiB', 1024 * 1024],
      ]
    : []) {
    const parts = [];
    let size = 0;
    for (let i = 0; size < target; i++) {
      const block =
        i % 10 === 0
          ? `## Section ${i}\n`
          : i % 10 === 5
            ? `- item ${i} one\n- item ${i} two with **bold**\n`
            : `Paragraph ${i}: the quick brown fox jumps over the lazy dog, *again* and again, with \`code\` and [a link](https://example.com/${i}).\n`;
      parts.push(block);
      size += block.length + 1;
    }
    const big = parts.join('\n');
    const name = `big-${target}.md`;
    fs.writeFileSync(dataFile(name), big);
    const huge = big.length > 512 * 1024;
    const editable = huge ? sourceEditable : richEditable;
    const view = huge ? 'source view' : 'rich view';
    const loads = [];
    for (let i = 0; i < 3; i++) {
      const page = await freshPage();
      loads.push(await loadToEditable(page, name, editable));
      await page.context().close();
    }
    // A new tab of a browser that opened the document before: its files, and the parse the browser kept, are there.
    const returning = [];
    if (!huge) {
      const first = await freshPage();
      await loadToEditable(first, name, editable);
      await first.waitForTimeout(3000);
      for (let i = 0; i < 3; i++) {
        const tab = await first.context().newPage();
        returning.push(await loadToEditable(tab, name, editable));
        await tab.close();
      }
      await first.context().close();
    }
    const page = await freshPage();
    // Opened from another document in the running editor: from the change of address to an editable document.
    fs.writeFileSync(dataFile('small.md'), 'A small document.\n');
    await loadToEditable(page, 'small.md');
    // From the change of address until the document can be edited and a frame has been painted.
    const switchTo = (target, selector) =>
      page.evaluate(
        async ([target, selector]) => {
          const start = performance.now();
          window.location.hash = `#/${encodeURIComponent(target)}`;
          for (;;) {
            await new Promise((r) => setTimeout(r, 2));
            if (document.querySelector('.doc-title')?.getAttribute('title') === target && document.querySelector(selector)) break;
          }
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
          return performance.now() - start;
        },
        [target, selector],
      );
    // Each opened for the first time in the tab (a text parsed before would be kept): the same document with a line of its own added.
    const firsts = [name, ...[1, 2].map((i) => {
      const other = `big-${target}-${i}.md`;
      fs.writeFileSync(dataFile(other), `${big}\nVariant ${i}.\n`);
      return other;
    })];
    const opens = [];
    for (let i = 0; i < 3; i++) {
      opens.push(await switchTo(firsts[i], editable));
      if (i < 2) await loadToEditable(page, 'small.md');
    }
    // Opened again in the same tab, after another document: what was parsed before is kept.
    const reopens = [];
    for (let i = 0; i < 3; i++) {
      await switchTo('small.md', richEditable);
      await page.waitForTimeout(300);
      reopens.push(await switchTo(name, editable));
    }
    report(`${label} document (${(big.length / 1024).toFixed(0)} KiB): first load to editable ${view} (cold), median of 3`, ms(median(loads)));
    if (returning.length) report(`${label} document: first load in a new tab of a browser that opened it before, median of 3`, ms(median(returning)));
    report(`${label} document: opened from another document to editable ${view}, first time in the tab, median of 3`, ms(median(opens)));
    report(`${label} document: opened again in the same tab to editable ${view}, median of 3`, ms(median(reopens)));
    if (huge) {
      const start = Date.now();
      await page.getByRole('button', { name: 'Open in the rich view' }).click();
      await page.waitForSelector(richEditable, { timeout: 60000 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      report(`${label} document: "Open in the rich view" to editable`, ms(Date.now() - start));
      // Back to the source and to the rich view again, the text unchanged: its parse is kept.
      await page.waitForTimeout(3000);
      await page.keyboard.press('Control+/');
      await page.waitForSelector(sourceEditable);
      const again = Date.now();
      await page.getByRole('button', { name: 'Rich text' }).click();
      await page.waitForSelector(richEditable, { timeout: 60000 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      report(`${label} document: the rich view again, text unchanged, to editable`, ms(Date.now() - again));
    }
    await page.evaluate(measureKeystrokes);
    // Type in the middle of the document: scrolled there (as by the scroll
    // bar; blocks far from the screen have no box to scroll to), then a click
    // into the first paragraph below the middle of the screen.
    await scrollToMiddle(page.locator('.rich .ProseMirror'));
    await page.waitForTimeout(300);
    await clickParagraphInMiddle(page);
    const text = ' typing in the middle of a big document';
    for (const ch of text) {
      await page.keyboard.type(ch);
      await page.waitForTimeout(30);
    }
    const typed = await page.evaluate(() => window.__latencies);
    report(`${label} document: keystroke to painted frame, median`, ms(median(typed)));
    report(`${label} document: keystroke to painted frame, p95`, ms(pct(typed, 0.95)));
    const before = await page.evaluate(() => window.__longTasks.length);
    await page.waitForFunction(() => document.querySelector('[data-testid="save-status"]')?.getAttribute('data-state') === 'saved', null, { timeout: 60000 });
    const saveTasks = await page.evaluate((n) => window.__longTasks.slice(n), before);
    report(`${label} document: longest main-thread task while saving`, saveTasks.length ? ms(Math.max(...saveTasks)) : 'none over 50 ms');
    const saved = fs.readFileSync(dataFile(name), 'utf8');
    report(`${label} document: bytes changed besides the typed text`, String(saved.length - big.length - text.length));
    if (target < 1024 * 1024) {
      await page.context().close();
      continue;
    }

    // The same in the Markdown source view.
    await page.keyboard.press('Control+/');
    const source = page.getByLabel('Markdown source');
    await source.waitFor();
    // The caret at the end of a line in the middle of the text.
    await scrollToMiddle(source);
    await page.waitForTimeout(200);
    const box = await page.locator('.source .cm-scroller').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.press('End');
    await page.waitForTimeout(200);
    await page.evaluate(() => (window.__latencies = []));
    for (const ch of 'typing in the source view') {
      await page.keyboard.type(ch);
      await page.waitForTimeout(30);
    }
    const typedSource = await page.evaluate(() => window.__latencies);
    report('1 MiB document, source view: keystroke to painted frame, median', ms(median(typedSource)));
    report('1 MiB document, source view: keystroke to painted frame, p95', ms(pct(typedSource, 0.95)));
    await page.context().close();
  }

  // 6. Typing in a document with 50 formulas and 5 diagrams, against the same
  // document with their sources as plain text and plain code blocks, in
  // alternate rounds. Two lengths: 100 paragraphs, where the document with
  // formulas (each one editor position) is under the size from which the
  // editor inserts typed characters itself and the one without is over it,
  // and 160, where both are over it.
  if (runs('math')) {
    for (const paragraphs of [100, 160]) {
      const blocks = (withMath) => {
        const out = ['# Formulas and diagrams'];
        for (let i = 0; i < paragraphs; i++) {
          const formula = i % 2 === 0 && i < 100 ? `f_{${i}}(x) = \\frac{x^{${i}}}{1 + x} + \\sqrt{${i}}` : null;
          const inline = formula === null ? '' : withMath ? ` $${formula}$` : ` ${formula.replace(/\\/g, '')}`;
          out.push(`Paragraph ${i}: the quick brown fox${inline} jumps over the lazy dog, *again* and again.`);
          if (i % 20 === 10 && i < 100) out.push(`\`\`\`${withMath ? 'mermaid' : 'text'}\ngraph TD\n  A${i}[Start ${i}] --> B${i}{Check}\n  B${i} -->|yes| C${i}[Done]\n  B${i} -->|no| A${i}\n\`\`\``);
        }
        return out.join('\n\n') + '\n';
      };
      const names = { with: `with-math-${paragraphs}.md`, without: `without-math-${paragraphs}.md` };
      fs.writeFileSync(dataFile(names.with), blocks(true));
      fs.writeFileSync(dataFile(names.without), blocks(false));
      const latencies = { [names.with]: [], [names.without]: [] };
      const roundP95 = { [names.with]: [], [names.without]: [] };
      const positions = {};
      for (let round = 0; round < 3; round++) {
        for (const name of round % 2 === 0 ? [names.without, names.with] : [names.with, names.without]) {
          const page = await freshPage();
          await loadToEditable(page, name);
          // Everything drawn first: what is measured is typing beside drawn formulas and diagrams.
          if (name === names.with) await page.waitForFunction(() => document.querySelectorAll('.diagram svg').length === 5 && document.querySelectorAll('.math .math-drawn').length === 50, null, { timeout: 60000 });
          await page.waitForTimeout(1000);
          positions[name] = await page.evaluate(() => document.querySelector('.rich .ProseMirror').pmViewDesc?.node.content.size ?? 0);
          await page.evaluate(measureKeystrokes);
          await scrollToMiddle(page.locator('.rich .ProseMirror'));
          await page.waitForTimeout(300);
          // A diagram may cover the middle of the screen: a little further on then.
          for (let tries = 1; ; tries++) {
            try {
              await clickParagraphInMiddle(page);
              break;
            } catch (error) {
              if (tries === 5) throw error;
              await scrollToMiddle(page.locator('.rich .ProseMirror'), 0.5 + tries * 0.04);
              await page.waitForTimeout(300);
            }
          }
          for (const ch of ' typing beside formulas and diagrams, forty') {
            await page.keyboard.type(ch);
            await page.waitForTimeout(30);
          }
          const typed = await page.evaluate(() => window.__latencies);
          latencies[name].push(...typed);
          roundP95[name].push(pct(typed, 0.95));
          await page.context().close();
        }
      }
      for (const [name, label] of [[names.without, 'without them'], [names.with, 'with 50 formulas and 5 diagrams']]) {
        report(`${paragraphs} paragraphs ${label} (${positions[name]} positions): keystroke to painted frame, median / p95`, `${ms(median(latencies[name]))} / ${ms(pct(latencies[name], 0.95))} (p95 per round: ${roundP95[name].map((x) => x.toFixed(1)).join(', ')})`);
      }
      report(`${paragraphs} paragraphs: p95 with formulas and diagrams / p95 without`, (pct(latencies[names.with], 0.95) / pct(latencies[names.without], 0.95)).toFixed(2));
    }
  }
} finally {
  await browser.close();
  await server.stop();
  server.cleanup();
}
