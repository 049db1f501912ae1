// What every end-to-end test file gets: the running server, the browser and
// small helpers to open documents and wait for the editor's state.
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

  /** Replaces a browser that went away (Chromium can crash closing a page that was asked to stay). */
  const useBrowser = (next) => {
    current = next;
  };

  return { server, get browser() { return current; }, useBrowser, results, file, read, write, eventually, openPage, openDocument, saveState, waitSaved, editor };
}
