// Fidelity benchmark of the rich view against the real server in headless
// Chromium. Not a test: it prints figures.
//
//   node bench/frontend/fidelity.mjs <path to inkrove> [filter]   (after npm run build in frontend/)
//
// For each document of a corpus (the CommonMark examples from the
// commonmark-spec package, and the documents in bench/frontend/corpus/):
// open it and check that nothing is written; place the caret inside a
// paragraph, type a word, save, and diff the file. A document passes when
// only the lines of that paragraph changed (and "exactly" when the file is
// the original with the typed bytes inserted).
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../frontend');
const { launchBrowser, startServer } = await import(path.join(frontend, 'e2e/harness.mjs'));
const commonmarkExamples = createRequire(path.join(frontend, 'package.json'))('commonmark-spec');

const binary = process.argv[2];
const filter = process.argv[3] ?? '';
if (!binary) {
  console.error('usage: node bench/frontend/fidelity.mjs <path to inkrove binary> [filter]');
  process.exit(2);
}

// The CommonMark examples write tabs as "→".
const corpus = [
  ...commonmarkExamples.tests.map((t) => ({ name: `commonmark-${String(t.number).padStart(3, '0')}`, construct: t.section, text: t.markdown.replace(/→/g, '\t') })),
  ...fs
    .readdirSync(path.join(here, 'corpus'))
    .filter((f) => f.endsWith('.md'))
    .sort()
    .map((f) => ({ name: `corpus-${f.replace(/\.md$/, '')}`, construct: `document ${f}`, text: fs.readFileSync(path.join(here, 'corpus', f), 'utf8') })),
].filter((doc) => doc.name.includes(filter));

const typed = 'zq';

/** Old and new text compared line by line: the first and last changed old lines (or null when equal). */
function changedLines(before, after) {
  const a = before.split('\n');
  const b = after.split('\n');
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  if (start === a.length && start === b.length) return null;
  let end = 0;
  while (end < a.length - start && end < b.length - start && a[a.length - 1 - end] === b[b.length - 1 - end]) end++;
  return { from: start, to: a.length - end };
}

const server = await startServer(binary);
const browser = await launchBrowser();
const results = [];
const started = Date.now();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const writes = [];
  page.on('request', (request) => {
    if (request.method() !== 'GET') writes.push(decodeURIComponent(new URL(request.url()).pathname));
  });
  await page.goto(server.url);
  for (const [i, doc] of corpus.entries()) {
    const name = `${doc.name}.md`;
    const file = path.join(server.dataDir, name);
    fs.writeFileSync(file, doc.text);
    const result = { name: doc.name, construct: doc.construct, wroteOnOpen: false, paragraph: false, pass: false, exact: false, note: '' };
    results.push(result);
    writes.length = 0;
    await page.evaluate((n) => (window.location.hash = `#/${encodeURIComponent(n)}`), name);
    await page.waitForFunction((n) => decodeURIComponent(window.location.hash) === `#/${n}` && document.querySelector('.rich .ProseMirror[contenteditable="true"]') && document.querySelector('.doc-title')?.getAttribute('title') === n, name, {
      timeout: 20000,
    });
    // A write follows a change after a second; a change shows at once as "unsaved".
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 30)))));
    const state = await page.getByTestId('save-status').getAttribute('data-state');
    result.wroteOnOpen = state !== 'saved' || writes.some((w) => w.endsWith(name)) || fs.readFileSync(file, 'utf8') !== doc.text;
    if (result.wroteOnOpen) {
      result.note = 'changed on open';
      continue;
    }
    // The caret after a space inside the first top-level paragraph with text, or at its end.
    const placed = await page.evaluate(() => {
      const pm = document.querySelector('.rich .ProseMirror');
      for (const p of pm.querySelectorAll(':scope > p')) {
        const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT, {
          acceptNode: (n) => (n.parentElement.closest('[contenteditable="false"]') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
        });
        const texts = [];
        for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.trim() !== '') texts.push(n);
        if (texts.length === 0) continue;
        pm.focus();
        const withSpace = texts.find((t) => t.data.indexOf(' ') > 0 && t.data.indexOf(' ') < t.data.length - 1);
        const node = withSpace ?? texts[texts.length - 1];
        const offset = withSpace ? withSpace.data.indexOf(' ') + 1 : node.data.length;
        window.getSelection().collapse(node, offset);
        return withSpace ? 'word' : 'end';
      }
      return null;
    });
    if (!placed) {
      result.note = 'no paragraph';
      continue;
    }
    result.paragraph = true;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    await page.keyboard.type(placed === 'word' ? `${typed} ` : ` ${typed}`);
    await page.keyboard.press('Control+s');
    try {
      await page.waitForFunction(() => document.querySelector('[data-testid="save-status"]')?.getAttribute('data-state') === 'saved', null, { timeout: 10000 });
    } catch {
      result.note = 'not saved';
      continue;
    }
    const after = fs.readFileSync(file, 'utf8');
    const range = changedLines(doc.text, after);
    if (!range) {
      result.note = 'nothing written';
      continue;
    }
    const insert = placed === 'word' ? `${typed} ` : ` ${typed}`;
    const at = after.indexOf(insert);
    result.exact = at >= 0 && after.slice(0, at) + after.slice(at + insert.length) === doc.text;
    // Only the lines of one paragraph: the changed old lines are one run of non-blank lines, and the word is in it.
    const oldLines = doc.text.split('\n').slice(range.from, range.to);
    const newLines = after.split('\n');
    const newRun = newLines.slice(range.from, newLines.length - (doc.text.split('\n').length - range.to));
    result.pass = result.exact || (oldLines.length > 0 && oldLines.every((l) => l.trim() !== '') && newRun.join('\n').includes(typed) && newRun.every((l) => l.trim() !== ''));
    if (!result.pass || process.env.FIDELITY_VERBOSE) result.note = `changed lines ${range.from + 1}-${range.to}: ${JSON.stringify(after.length > 400 ? after.slice(0, 400) + '…' : after)}`;
    if ((i + 1) % 100 === 0) console.error(`… ${i + 1} of ${corpus.length}`);
  }
  await context.close();
} finally {
  await browser.close();
  await server.stop();
  server.cleanup();
}

const count = (f) => results.filter(f).length;
const percent = (a, b) => (b ? `${((100 * a) / b).toFixed(1)} %` : 'n/a');
const opened = results.length;
const withParagraph = count((r) => r.paragraph);
const report = (what, value) => console.log(`${what.padEnd(52)} ${value}`);
report('documents', String(opened));
report('no write on open', `${count((r) => !r.wroteOnOpen)} of ${opened} (${percent(count((r) => !r.wroteOnOpen), opened)})`);
report('documents with a paragraph', String(withParagraph));
report('edit check passed (only that paragraph changed)', `${count((r) => r.pass)} of ${withParagraph} (${percent(count((r) => r.pass), withParagraph)})`);
report('edit check exact (only the typed bytes)', `${count((r) => r.exact)} of ${withParagraph} (${percent(count((r) => r.exact), withParagraph)})`);
report('time', `${((Date.now() - started) / 1000).toFixed(1)} s`);
const inexact = results.filter((r) => r.pass && !r.exact);
if (inexact.length) {
  console.log('\npassed, but more than the typed bytes of the paragraph changed, by construct:');
  const byConstruct = new Map();
  for (const r of inexact) byConstruct.set(r.construct, [...(byConstruct.get(r.construct) ?? []), r.name]);
  for (const [construct, names] of [...byConstruct].sort()) console.log(`  ${construct}: ${names.join(', ')}`);
}
const failures = results.filter((r) => r.wroteOnOpen || (r.paragraph && !r.pass) || r.note === 'not saved');
if (failures.length) {
  console.log('\nfailures by construct:');
  const byConstruct = new Map();
  for (const r of failures) byConstruct.set(r.construct, [...(byConstruct.get(r.construct) ?? []), r]);
  for (const [construct, rs] of [...byConstruct].sort()) {
    console.log(`  ${construct}: ${rs.length}`);
    for (const r of rs) console.log(`    ${r.name}: ${r.note}`);
  }
}
if (process.env.FIDELITY_VERBOSE) for (const r of inexact) console.log(`${r.name}: ${r.note}`);
