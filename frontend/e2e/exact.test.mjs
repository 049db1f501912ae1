// Every edit writes exactly what the user changed: a byte-order mark, empty
// paragraphs, undo, pasted text and HTML; and the small things around typing
// (a typed table row, inline code for what is typed next, printing, New).
import assert from 'node:assert/strict';

export default function exactTests(test, ctx) {
  const { server, read, write, eventually, openDocument, waitSaved, editor, onDisk } = ctx;
  const caretAfter = (page, text) => ctx.placeSelection(page, text, 'end');
  /** Pastes as the browser does, with the given clipboard types. */
  const paste = (page, types) =>
    page.evaluate((types) => {
      const data = new DataTransfer();
      for (const [type, value] of Object.entries(types)) data.setData(type, value);
      document.querySelector('.rich .ProseMirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, types);

  test('a file starting with a byte-order mark: typing changes only the typed bytes', async (page) => {
    const doc = '\uFEFF# Title\n\nFirst paragraph here.\n\n- item a\n- item b\n\nThe second paragraph has words:\n';
    write('bom.md', doc);
    await openDocument(page, 'bom.md');
    await caretAfter(page, 'has');
    await page.keyboard.type(' zqx', { delay: 10 });
    await page.keyboard.press('Control+s');
    await onDisk('bom.md', doc.replace('has', 'has zqx'));
  });

  test('empty paragraphs are written as blank lines, and undoing every edit gives back the loaded bytes', async (page) => {
    write('empty.md', '# A\n\nfirst\n');
    await openDocument(page, 'empty.md');
    await editor(page).getByText('first').click();
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('second', { delay: 10 });
    await page.keyboard.press('Control+s');
    await onDisk('empty.md', '# A\n\nfirst\n\n\n\nsecond\n');

    // A new document: typed, then every edit undone.
    write('fresh.md', '');
    await openDocument(page, 'fresh.md');
    await editor(page).click();
    await page.keyboard.type('one', { delay: 10 });
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('two', { delay: 10 });
    await page.keyboard.press('Control+s');
    await onDisk('fresh.md', 'one\n\n\n\ntwo\n');
    for (let i = 0; i < 12; i++) await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+s');
    await onDisk('fresh.md', '');
    await waitSaved(page);
  });

  test('pasted Markdown, plain text and HTML are written as a person would type them', async (page) => {
    write('paste.md', 'Intro.\n\nOutro.\n');
    await openDocument(page, 'paste.md');
    await caretAfter(page, 'Intro.');
    await page.keyboard.press('Enter');
    await paste(page, { 'text/plain': '| a | b |\n|---|---|\n| 1 | 2 |\n' });
    await page.keyboard.press('Control+s');
    await onDisk('paste.md', 'Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nOutro.\n');

    await caretAfter(page, 'Outro.');
    await paste(page, { 'text/plain': ' see https://example.com/?a=1&b=2 here' });
    await paste(page, { 'text/plain': ' and [x](https://example.com/?a=1&b=2)' });
    await page.keyboard.press('Control+s');
    await onDisk('paste.md', 'Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nOutro. see https://example.com/?a=1&b=2 here and [x](https://example.com/?a=1&b=2)\n');

    write('html.md', 'Intro.\n\nOutro.\n');
    await openDocument(page, 'html.md');
    await caretAfter(page, 'Intro.');
    await page.keyboard.press('Enter');
    await paste(page, { 'text/html': '<pre><code class="language-python">print(1)\n</code></pre>', 'text/plain': 'print(1)\n' });
    await page.keyboard.press('Control+s');
    await onDisk('html.md', 'Intro.\n\n```python\nprint(1)\n```\n\nOutro.\n');
    await caretAfter(page, 'Outro.');
    await page.keyboard.press('Enter');
    await paste(page, { 'text/html': '<p><img src="cat.png" alt="A cat"></p>', 'text/plain': '' });
    await page.keyboard.press('Control+s');
    await onDisk('html.md', 'Intro.\n\n```python\nprint(1)\n```\n\nOutro.\n\n![A cat](cat.png)\n');
  });

  test('a typed table row and Enter make a table; Ctrl+E starts inline code for what is typed next', async (page) => {
    write('typed.md', 'Intro.\n');
    await openDocument(page, 'typed.md');
    await editor(page).getByText('Intro.').click();
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('| a | b |', { delay: 10 });
    await page.keyboard.press('Enter');
    await editor(page).locator('table').waitFor();
    await page.keyboard.type('c', { delay: 10 });
    await page.keyboard.press('Control+s');
    await onDisk('typed.md', 'Intro.\n\n| a | b |\n| - | - |\n| c |   |\n');

    await editor(page).getByText('Intro.').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Run ', { delay: 10 });
    await page.keyboard.press('Control+e');
    await page.keyboard.type('make', { delay: 10 });
    await page.keyboard.press('Control+e');
    await page.keyboard.type(' now.', { delay: 10 });
    await page.keyboard.press('Control+s');
    await onDisk('typed.md', 'Intro. Run `make` now.\n\n| a | b |\n| - | - |\n| c |   |\n');
  });

  test('printing uses the width of the page and hides the app around the document', async (page) => {
    write('print.md', '# Print\n\n' + 'Words to fill the page. '.repeat(40) + '\n');
    await openDocument(page, 'print.md');
    await page.emulateMedia({ media: 'print' });
    const widths = await page.evaluate(() => ({ text: document.querySelector('.rich .ProseMirror').getBoundingClientRect().width, page: document.body.getBoundingClientRect().width }));
    assert.ok(widths.text >= widths.page * 0.9, `the text is ${widths.text} px wide on a page of ${widths.page} px`);
    assert.equal(await page.getByRole('navigation', { name: 'Documents' }).isVisible(), false);
    await page.emulateMedia({ media: 'screen' });
  });

  test('New checks the name against the list: creating a document logs nothing but "Saved file"', async (page) => {
    const console = [];
    page.on('console', (m) => console.push(`${m.type()}: ${m.text()}`));
    await page.goto(server.url);
    await page.getByRole('navigation', { name: 'Documents' }).waitFor();
    const before = server.log().length;
    await page.keyboard.press('Control+Alt+n');
    await page.getByRole('textbox', { name: 'Name', exact: true }).fill('brand new');
    await page.keyboard.press('Enter');
    await editor(page).waitFor();
    await eventually('the document on disk', () => read('brand new.md') === '');
    await waitSaved(page);
    const logged = server.log().slice(before).split('\n').filter((l) => l.trim() !== '');
    assert.ok(logged.length > 0 && logged.every((l) => l.includes('Saved file')), `the server logged:\n${logged.join('\n')}`);
    assert.deepEqual(console.filter((l) => l.startsWith('error')), []);
  });
}
