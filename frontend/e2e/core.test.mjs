// The editor's basic flows: create, type, reload, source view, delete,
// rename, conflicts, failures, finders and screenshots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { sourceText } from './harness.mjs';

export default function coreTests(test, ctx) {
  const { server, results, file, read, write, eventually, openPage, openDocument, saveState, waitSaved, editor, checkedUnchanged } = ctx;

  test('create a document, type in the rich view, and find the Markdown on disk', async (page) => {
    await page.goto(server.url);
    await page.getByRole('button', { name: 'New', exact: true }).click();
    // The name field has the focus: typing goes straight into it.
    await page.keyboard.type('first');
    await page.keyboard.press('Enter');
    await eventually('the new document to open', () => page.url().endsWith('#/first.md'));
    assert.equal(read('first.md'), '');
    // The empty document says where to start, and the cursor is already in it.
    await editor(page).locator('p').waitFor();
    assert.match(await editor(page).locator('p').evaluate((p) => getComputedStyle(p, '::before').content), /Start writing here/);
    await eventually('the cursor in the new document', () => page.evaluate(() => document.activeElement?.classList.contains('ProseMirror')));
    await page.keyboard.type('# Hello', { delay: 15 });
    await page.keyboard.press('Enter');
    await page.keyboard.type('Some text, see [the site](https://example.com) or https://example.org/a_b now', { delay: 15 });
    await page.keyboard.press('Enter');
    await page.keyboard.type('* item one', { delay: 15 });
    await page.keyboard.press('Enter');
    await page.keyboard.type('item two', { delay: 15 });
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    assert.equal(read('first.md'), '# Hello\n\nSome text, see [the site](https://example.com) or <https://example.org/a_b> now\n\n- item one\n- item two\n');
    await page.getByRole('link', { name: 'first' }).waitFor();
  });

  test('reload shows the document again and writes nothing', async (page) => {
    const before = fs.statSync(file('first.md')).mtimeMs;
    await openDocument(page, 'first.md');
    await page.reload();
    await editor(page).waitFor();
    assert.equal(await editor(page).locator('h1').textContent(), 'Hello');
    assert.equal(await editor(page).locator('li').count(), 2);
    await checkedUnchanged(page, 'first.md');
    assert.equal(fs.statSync(file('first.md')).mtimeMs, before, 'opening a document must not write it');
    assert.equal(await saveState(page), 'saved');
  });

  test('source view and back keeps every byte; an edit in the source is saved', async (page) => {
    const original = '---\ntitle: Mixed\ntags: [a, b]\n---\nIntro\n=====\n\n* star bullet\n* second\n\n***\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nline  \nbreak\n';
    write('mixed.md', original);
    const before = fs.statSync(file('mixed.md')).mtimeMs;
    await openDocument(page, 'mixed.md');
    await page.getByRole('button', { name: 'Source' }).click();
    const source = page.getByLabel('Markdown source');
    assert.equal(await sourceText(source), original);
    await page.getByRole('button', { name: 'Rich text' }).click();
    await editor(page).waitFor();
    await page.keyboard.press('Control+/');
    assert.equal(await sourceText(source), original);
    await page.keyboard.press('Control+/');
    await editor(page).waitFor();
    await checkedUnchanged(page, 'mixed.md');
    assert.equal(fs.statSync(file('mixed.md')).mtimeMs, before, 'switching views must not write');
    assert.equal(read('mixed.md'), original);

    await page.getByRole('button', { name: 'Source' }).click();
    await source.focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\nAdded in source.\n', { delay: 15 });
    await page.getByRole('button', { name: 'Rich text' }).click();
    await editor(page).getByText('Added in source.').waitFor();
    await eventually('the source edit on disk', () => read('mixed.md') === original + '\nAdded in source.\n');
    await waitSaved(page);
    // Ctrl+/ from the text keeps the focus in the text.
    await editor(page).getByText('Added in source.').click();
    await page.keyboard.press('Control+/');
    await eventually('the focus in the source view', () => page.evaluate(() => !!document.activeElement?.closest('.source')));
    await page.keyboard.press('Control+/');
    await eventually('the focus in the rich view', () => page.evaluate(() => !!document.activeElement?.closest('.rich')));
  });

  test('the source view keeps CRLF and mixed line ends', async (page) => {
    write('crlf.md', '# Windows\r\n\r\nline one\r\n');
    await openDocument(page, 'crlf.md');
    await page.getByRole('button', { name: 'Source' }).click();
    const source = page.getByLabel('Markdown source');
    await source.focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('line two', { delay: 15 });
    await eventually('the edit on disk', () => read('crlf.md') === '# Windows\r\n\r\nline one\r\nline two');
    // Mixed line ends: an edit changes only the typed bytes.
    write('mixed-eol.md', 'one\r\ntwo\nthree\r\n');
    await openDocument(page, 'mixed-eol.md');
    await page.getByRole('button', { name: 'Source' }).click();
    await source.getByText('two').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' 2', { delay: 15 });
    await eventually('the edit on disk', () => read('mixed-eol.md') === 'one\r\ntwo 2\nthree\r\n');
  });

  test('switching views keeps the place: the caret goes to the same block in the other view', async (page) => {
    const original = Array.from({ length: 300 }, (_, i) => `Paragraph ${i} of the text.`).join('\n\n') + '\n';
    write('place.md', original);
    await openDocument(page, 'place.md');
    await editor(page).getByText('Paragraph 150 of', { exact: false }).click();
    await page.keyboard.press('Control+/');
    const source = page.getByLabel('Markdown source');
    await source.waitFor();
    // On the screen, and the caret at the start of the block's line.
    await source.getByText('Paragraph 150 of the text.').waitFor();
    await page.keyboard.type('A ', { delay: 10 });
    await eventually('the source edit on disk', () => read('place.md') === original.replace('Paragraph 150 ', 'A Paragraph 150 '));
    await source.getByText('Paragraph 156 of the text.').click();
    await page.keyboard.press('Control+/');
    await editor(page).getByText('Paragraph 156 of', { exact: false }).waitFor();
    await page.keyboard.type('B ', { delay: 10 });
    await eventually('the rich edit on disk', () => read('place.md') === original.replace('Paragraph 150 ', 'A Paragraph 150 ').replace('Paragraph 156 ', 'B Paragraph 156 '));
  });

  test('an edit in the rich view rewrites only the edited block', async (page) => {
    const original = '---\ntitle: Keep\n---\n* star bullet\n* second\n\nedit me\n\nSetext\n------\n';
    write('keep.md', original);
    await openDocument(page, 'keep.md');
    await page.getByText('The front matter at the top is kept as it is').waitFor();
    await editor(page).getByText('edit me').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' please', { delay: 15 });
    await eventually('the edit on disk', () => read('keep.md') === original.replace('edit me', 'edit me please'));
  });

  test('delete asks first, then removes the file', async (page) => {
    write('doomed.md', '# Doomed\n');
    await openDocument(page, 'doomed.md');
    await page.getByRole('button', { name: 'Delete' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete document' });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    assert.ok(fs.existsSync(file('doomed.md')));
    await page.getByRole('button', { name: 'Delete' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await eventually('the file to go', () => !fs.existsSync(file('doomed.md')));
    await eventually('the list to drop it', async () => (await page.getByRole('link', { name: 'doomed' }).count()) === 0);
    assert.ok(page.url().endsWith('#/'));
  });

  test('rename moves the content to the new name and the URL follows', async (page) => {
    write('old-name.md', '# Moving\n\n* keep my bullets\n');
    await openDocument(page, 'old-name.md');
    await page.getByRole('button', { name: 'Rename' }).click();
    // The old name is selected: typing replaces it.
    await page.keyboard.type('new-name');
    await page.keyboard.press('Enter');
    await eventually('the URL to follow', () => page.url().endsWith('#/new-name.md'));
    assert.equal(read('new-name.md'), '# Moving\n\n* keep my bullets\n');
    assert.ok(!fs.existsSync(file('old-name.md')));
    await editor(page).getByText('keep my bullets').waitFor();
    // A taken name is refused and nothing changes.
    write('taken.md', 'other\n');
    await page.getByRole('button', { name: 'Rename' }).click();
    await page.getByRole('textbox', { name: 'Name', exact: true }).fill('taken');
    await page.keyboard.press('Enter');
    await page.getByRole('alert').filter({ hasText: 'already exists' }).waitFor();
    assert.equal(read('taken.md'), 'other\n');
    assert.ok(fs.existsSync(file('new-name.md')));
    await page.keyboard.press('Escape');

    // The old document cannot be removed: the new one opens and the user is told that both exist.
    await page.route('**/api/files/new-name.md', (route) =>
      route.request().method() === 'DELETE'
        ? route.fulfill({ status: 404, contentType: 'application/json', body: '{"error":"remove data/new-name.md: permission denied"}\n' })
        : route.continue(),
    );
    await page.getByRole('button', { name: 'Rename' }).click();
    await page.getByRole('textbox', { name: 'Name', exact: true }).fill('third-name');
    await page.keyboard.press('Enter');
    await eventually('the URL to follow', () => page.url().endsWith('#/third-name.md'));
    await page.getByRole('status').filter({ hasText: '"new-name.md" could not be removed: remove data/new-name.md: permission denied' }).waitFor();
    assert.equal(read('third-name.md'), read('new-name.md'));
  });

  test('a change on disk is picked up while clean, and never overwritten while editing', async (page) => {
    write('shared.md', 'first version\n');
    await openDocument(page, 'shared.md');
    write('shared.md', 'changed on disk\n');
    await editor(page).getByText('changed on disk').waitFor({ timeout: 12000 });

    // Now both sides change: the save stops and asks.
    write('shared.md', 'theirs on disk\n');
    await editor(page).getByText('changed on disk').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' mine', { delay: 15 });
    const dialog = page.getByRole('dialog', { name: 'Changed elsewhere' });
    await dialog.waitFor({ timeout: 12000 });
    assert.equal(read('shared.md'), 'theirs on disk\n');
    await dialog.getByText('theirs on disk').waitFor();
    await dialog.getByRole('button', { name: 'Save mine as a copy' }).click();
    await eventually('the copy', () => fs.existsSync(file('shared (copy).md')));
    assert.equal(read('shared (copy).md'), 'changed on disk mine\n');
    assert.equal(read('shared.md'), 'theirs on disk\n');
    await eventually('the copy to open', () => page.url().endsWith(`#/${encodeURIComponent('shared (copy).md')}`));

    // Keep mine writes over theirs, take theirs shows theirs.
    await openDocument(page, 'shared.md');
    write('shared.md', 'theirs again\n');
    await editor(page).getByText('theirs on disk').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' kept', { delay: 15 });
    await dialog.waitFor({ timeout: 12000 });
    await dialog.getByRole('button', { name: 'Keep mine' }).click();
    await eventually('mine on disk', () => read('shared.md') === 'theirs on disk kept\n');
    await waitSaved(page);

    write('shared.md', 'last word on disk\n');
    await editor(page).getByText('theirs on disk kept').click();
    await page.keyboard.press('End');
    await page.keyboard.type('!', { delay: 15 });
    await dialog.waitFor({ timeout: 12000 });
    await dialog.getByRole('button', { name: 'Take theirs' }).click();
    await editor(page).getByText('last word on disk').waitFor();
    await checkedUnchanged(page, 'shared.md');
    assert.equal(read('shared.md'), 'last word on disk\n');
    assert.equal(await saveState(page), 'saved');
  });

  test('a failing save shows the server error, is retried, and is saved once the cause is gone', async (page) => {
    write('fragile.md', 'fragile\n');
    await openDocument(page, 'fragile.md');
    // The file becomes a directory: the server can neither read nor write it.
    fs.rmSync(file('fragile.md'));
    fs.mkdirSync(file('fragile.md'));
    await editor(page).getByText('fragile').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' text', { delay: 15 });
    const dialog = page.getByRole('dialog', { name: 'Changed elsewhere' });
    await dialog.getByText('was deleted on the server').waitFor({ timeout: 12000 });
    await dialog.getByRole('button', { name: 'Keep mine' }).click();
    const status = page.getByTestId('save-status');
    await eventually('the failure to show', async () => (await saveState(page)) === 'failed');
    assert.match(await status.textContent(), /Save failed: open .*fragile\.md: is a directory/);
    fs.rmdirSync(file('fragile.md'));
    await eventually('the retry to succeed', async () => (await saveState(page)) === 'saved', 15000);
    assert.equal(read('fragile.md'), 'fragile text\n');
  });

  test('quick switcher and full-text search open documents', async (page) => {
    write('alpha.md', '# Alpha\n\nnothing here\n');
    write('beta.md', '# Beta\n\nthe needle is on this line\n');
    await page.goto(server.url);
    await page.getByRole('link', { name: 'alpha' }).waitFor();
    await page.keyboard.press('Control+k');
    await page.keyboard.type('alp');
    await page.keyboard.press('Enter');
    await eventually('alpha to open', () => page.url().endsWith('#/alpha.md'));
    await page.keyboard.press('Control+Shift+F');
    await page.keyboard.type('needle');
    const hit = page.getByRole('button', { name: /beta.*line 3/ });
    await hit.waitFor();
    assert.match(await hit.textContent(), /the needle is on this line/);
    await page.keyboard.press('Enter');
    await eventually('beta to open', () => page.url().endsWith('#/beta.md'));
    // A panel's shortcut does nothing while a dialog is open.
    await page.keyboard.press('Control+Alt+n');
    await page.keyboard.press('F1');
    assert.deepEqual(await page.getByRole('dialog').evaluateAll((ds) => ds.map((d) => d.querySelector('h2')?.textContent)), ['New document']);
    await page.keyboard.press('Escape');

    // Keyboard only: from the filter box Tab stops once in the list, at the open document; the arrows move in it.
    const focused = () => page.evaluate(() => document.activeElement?.textContent);
    await page.getByLabel('Filter documents').fill('a');
    await page.getByLabel('Filter documents').focus();
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'beta');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), 'alpha');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Search');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'alpha');
    await page.keyboard.press('Enter');
    await eventually('alpha to open from the keyboard', () => page.url().endsWith('#/alpha.md'));

    // A link to another document: a click places the cursor, Ctrl+click opens it.
    write('links.md', 'Go to [the beta page](beta.md) now.\n');
    await openDocument(page, 'links.md');
    await editor(page).getByText('the beta page').click();
    // The click has been handled once the caret is in the link: the page stayed.
    await eventually('the caret in the link', () => page.evaluate(() => getSelection().anchorNode?.parentElement?.closest('a')?.textContent === 'the beta page'));
    assert.ok(page.url().endsWith('#/links.md'));
    await editor(page).getByText('the beta page').click({ modifiers: ['Control'] });
    await eventually('beta to open from the link', () => page.url().endsWith('#/beta.md'));
  });

  test('a missing document and an empty filter show their states', async (page) => {
    await page.goto(`${server.url}#/nowhere.md`);
    await page.getByRole('heading', { name: 'Document not found' }).waitFor();
    // A name typed into the address bar with a bare "%" opens that document.
    write('100%.md', 'all of it\n');
    await page.goto(`${server.url}#/100%.md`);
    await editor(page).getByText('all of it').waitFor();
    // Deleted on disk while open and clean: the pane says so and the list drops it.
    write('vanishing.md', 'soon gone\n');
    await openDocument(page, 'vanishing.md');
    await page.getByRole('link', { name: 'vanishing' }).waitFor();
    fs.rmSync(file('vanishing.md'));
    await page.getByRole('heading', { name: 'Document not found' }).waitFor({ timeout: 12000 });
    await eventually('the list to drop it', async () => (await page.getByRole('link', { name: 'vanishing' }).count()) === 0, 5000);
    await page.getByLabel('Filter documents').fill('zzz-no-such');
    await page.getByText('No document matches').waitFor();
  });

  test('screenshots of the main screen in both themes', async () => {
    write('welcome.md', '---\ntitle: Welcome\n---\n# Welcome to inkrove\n\nYour notes are **plain Markdown files**; this editor shows them as *rich text*.\n\n- [x] Write in the rich view\n- [ ] Switch to the source with Ctrl+/\n\n| Shortcut | Action |\n|---|---|\n| Ctrl+S | Save now |\n| Ctrl+K | Open by name |\n\n> Nothing is overwritten silently.\n\n```js\nconst saved = true;\n```\n');
    for (const [scheme, viewport] of [['light', { width: 1280, height: 800 }], ['dark', { width: 1280, height: 800 }], ['dark', { width: 390, height: 844 }]]) {
      const page = await openPage({ colorScheme: scheme, viewport });
      try {
        await openDocument(page, 'welcome.md');
        await page.getByText('Welcome to inkrove').waitFor();
        const suffix = viewport.width < 500 ? '-phone' : '';
        await page.screenshot({ path: path.join(results, `main-${scheme}${suffix}.png`) });
        // A ticked task draws a tick over its box.
        const tick = await editor(page).locator("li[data-checked='true']").evaluate((li) => getComputedStyle(li, '::after').borderRightWidth);
        assert.notEqual(tick, '0px');
        // On a phone the closed document drawer is out of sight and out of the Tab order.
        if (suffix) assert.equal(await page.getByRole('link', { name: 'welcome' }).isVisible(), false);
      } finally {
        await page.context().close();
      }
    }
    // The toggle overrides the system's choice.
    const page = await openPage({ colorScheme: 'light' });
    try {
      await openDocument(page, 'welcome.md');
      await page.getByRole('button', { name: 'Switch to dark theme' }).click();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
      await page.reload();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    } finally {
      await page.context().close();
    }
  });

  test('a failing document list shows the server error and keeps the last list', async (page) => {
    await page.goto(server.url);
    await page.getByRole('link', { name: 'alpha' }).waitFor();
    fs.renameSync(server.dataDir, server.dataDir + '.away');
    try {
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      const alert = page.getByRole('alert').filter({ hasText: 'Could not refresh the list' });
      await alert.waitFor();
      assert.match(await alert.textContent(), /no such file or directory/);
      await page.getByRole('link', { name: 'alpha' }).waitFor();
    } finally {
      fs.renameSync(server.dataDir + '.away', server.dataDir);
    }
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await eventually('the note to go', async () => (await page.getByText('Could not refresh the list').count()) === 0);
  });

  test('an unreachable server is shown and the edit is not reported saved', async (page) => {
    write('last.md', 'last\n');
    await openDocument(page, 'last.md');
    await server.stop();
    await editor(page).getByText('last').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' words', { delay: 15 });
    await eventually('the failure to show', async () => (await saveState(page)) === 'failed');
    assert.match(await page.getByTestId('save-status').textContent(), /Cannot reach the server/);
    // Leaving now would lose the edit, so the page asks first.
    const asked = new Promise((resolve) =>
      page.once('dialog', (d) => {
        resolve(d.type());
        void d.dismiss();
      }),
    );
    await page.evaluate(() => (window.location.hash = '#/'));
    await page.close({ runBeforeUnload: true });
    assert.equal(await Promise.race([asked, new Promise((r) => setTimeout(() => r('none'), 3000))]), 'beforeunload');
  });

}
