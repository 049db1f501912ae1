// What every end-to-end test file gets: the running server, the browser and
// small helpers to open documents and wait for the editor's state.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

/** Builds the helpers over one running `server` and `browser`. */
export function makeContext({ server, browser, results }) {
  let current = browser;
  const file = (name) => path.join(server.dataDir, name);
  const read = (name) => fs.readFileSync(file(name), 'utf8');
  const write = (name, text) => fs.writeFileSync(file(name), text);

  /** Polls `check` until it returns a truthy value or `ms` pass. */
  async function eventually(what, check, ms = 12000) {
    const deadline = Date.now() + ms;
    let last;
    for (;;) {
      try {
        const value = await check();
        if (value) return value;
      } catch (err) {
        last = err;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  /** Waits until file `name` holds `expected`, failing with both texts when it does not. */
  async function onDisk(name, expected) {
    try {
      await eventually(`${name} on disk`, () => read(name) === expected);
    } catch {
      assert.fail(`${name} on disk:\n  ${JSON.stringify(read(name))}\nexpected:\n  ${JSON.stringify(expected)}`);
    }
  }

  async function openPage(options = {}) {
    const context = await current.newContext({ viewport: { width: 1280, height: 800 }, ...options });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (err) => errors.push(err.message));
    page.errors = errors;
    return page;
  }

  async function openDocument(page, name) {
    await page.goto(`${server.url}#/${encodeURIComponent(name)}`);
    await page.locator('.rich .ProseMirror').waitFor();
  }

  const saveState = (page) => page.getByTestId('save-status').getAttribute('data-state');
  const waitSaved = (page) => eventually('the document to be saved', async () => (await saveState(page)) === 'saved');
  const editor = (page) => page.locator('.rich .ProseMirror');

  const ofFile = (url, name) => decodeURIComponent(new URL(url).pathname).endsWith(`/files/${name}`);
  /**
   * Resolves once the open document `name` has been read from the server
   * again while nothing was unsaved (its check for changes made elsewhere,
   * every 3 s), and fails when the page wrote it meanwhile: the state in
   * which "nothing was written" is known, without waiting a fixed time.
   */
  async function checkedUnchanged(page, name) {
    const writes = [];
    const onRequest = (r) => r.method() === 'PUT' && ofFile(r.url(), name) && writes.push(r.url());
    page.on('request', onRequest);
    try {
      await page.waitForResponse((r) => r.request().method() === 'GET' && ofFile(r.url(), name), { timeout: 12000 });
      // The check runs only while the document is saved; a save's own read runs while it is "saving".
      if ((await saveState(page)) !== 'saved' || writes.length) throw new Error(`${name} was written: ${writes.join(', ') || 'a save was under way'}`);
    } finally {
      page.off('request', onRequest);
    }
  }

  /**
   * Puts the DOM selection on `text` in the rich view (collapsed at `caret`
   * characters into it when given, or after it when `caret` is "end") and
   * waits until the editor has taken it (its selectionchange handler ran).
   */
  async function placeSelection(page, text, caret) {
    await page.evaluate(
      async ([text, caret]) => {
        const root = document.querySelector('.rich .ProseMirror');
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const i = n.data.indexOf(text);
          if (i < 0) continue;
          root.focus();
          const at = caret === 'end' ? i + text.length : caret == null ? i : i + caret;
          const taken = new Promise((resolve) => document.addEventListener('selectionchange', resolve, { once: true }));
          const range = document.createRange();
          range.setStart(n, caret == null ? i : at);
          range.setEnd(n, caret == null ? i + text.length : at);
          const selection = getSelection();
          selection.removeAllRanges();
          selection.addRange(range);
          await taken;
          // The editor reads the selection in its own handler of the same event, registered before this one.
          await new Promise((resolve) => requestAnimationFrame(resolve));
          return;
        }
        throw new Error(`no text "${text}" in the editor`);
      },
      [text, caret ?? null],
    );
  }

  /** Replaces a browser that went away (Chromium can crash closing a page that was asked to stay). */
  const useBrowser = (next) => {
    current = next;
  };

  return { server, get browser() { return current; }, useBrowser, results, file, read, write, eventually, onDisk, openPage, openDocument, saveState, waitSaved, editor, checkedUnchanged, placeSelection };
}
