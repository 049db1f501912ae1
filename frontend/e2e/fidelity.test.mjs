// What the rich view writes: constructs typed in it are written as typed,
// untouched definitions stay, and there is always a way out of the last
// block of a document.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { scrollToMiddle } from './harness.mjs';

export default function fidelityTests(test, ctx) {
  const { read, write, file, eventually, openDocument, waitSaved, editor } = ctx;

  /** Puts the caret at the end of the text `text` in the rich view. */
  async function caretAfter(page, text) {
    await editor(page).getByText(text, { exact: false }).first().click();
    await page.keyboard.press('End');
  }

  test('typing a wiki link, an image, a footnote and a tag writes them unescaped', async (page) => {
    write('typed.md', 'Intro.\n\n[^1]: The note.\n');
    await openDocument(page, 'typed.md');
    await caretAfter(page, 'Intro.');
    await page.keyboard.type(' See [[architecture-notes]] and [[roadmap|the plan]], ![logo](logo.png "Logo"), a note[^1] and #tag [x].', { delay: 10 });
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    assert.equal(read('typed.md'), 'Intro. See [[architecture-notes]] and [[roadmap|the plan]], ![logo](logo.png "Logo"), a note[^1] and #tag [x].\n\n[^1]: The note.\n');
    await page.reload();
    await editor(page).waitFor();
    // Loaded again: the wiki links are links to documents, the image an image, the tag a tag.
    await editor(page).locator('a.wiki-link', { hasText: 'the plan' }).waitFor();
    assert.equal(await editor(page).locator('img[src="logo.png"]').count(), 1);
    assert.equal(await editor(page).locator('.tag', { hasText: '#tag' }).count(), 1);
    await editor(page).locator('a.wiki-link', { hasText: 'architecture-notes' }).click();
    await eventually('the wiki link to open its document', () => page.url().endsWith('#/architecture-notes.md'));
  });

  test('editing next to a reference definition keeps it and the reference link', async (page) => {
    const original = 'See [the guide][gr] first.\n\n[gr]: https://example.com/guide "Guide"\n* [x] done ~50\n+ other\n';
    write('refs.md', original);
    await openDocument(page, 'refs.md');
    await caretAfter(page, 'first.');
    await page.keyboard.type(' Then go on  ', { delay: 10 });
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    assert.equal(read('refs.md'), original.replace('first.', 'first. Then go on  '));
  });

  test('a long document opened again after a reload comes from the kept parse, and an edit still writes only the typed bytes', async (page) => {
    const part = (i) => `Part ${i}\n======\n\nSee [the guide][g${i}], a note[^${i}] and [[page-${i}]] #tag${i}.\n\n[g${i}]: https://example.com/${i}\n[^${i}]: Note ${i}.\n\n* star\n* [x] done\n\n| a | b |\n|--:|---|\n| 1 | 2 |\n\nedit here ${i}\n`;
    const original = Array.from({ length: 150 }, (_, i) => part(i)).join('\n');
    write('kept.md', original);
    await openDocument(page, 'kept.md');
    const keptParses = () =>
      page.evaluate(
        () =>
          new Promise((resolve) => {
            const open = indexedDB.open('inkrove');
            open.onsuccess = () => {
              const get = open.result.transaction('meta').objectStore('meta').get('parse-list');
              get.onsuccess = () => resolve(get.result?.length ?? 0);
              get.onerror = () => resolve(0);
            };
            open.onerror = () => resolve(0);
          }),
      );
    await eventually('the parse kept in the browser', async () => (await keptParses()) === 1);
    await page.reload();
    await editor(page).waitFor();
    await caretAfter(page, 'edit here 77');
    await page.keyboard.type(' typed', { delay: 10 });
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    assert.equal(read('kept.md'), original.replace('edit here 77\n', 'edit here 77 typed\n'));
  });

  for (const [what, original] of [
    ['table', '# T\n\n| a | b |\n|---|---|\n| 1 | 2 |\n'],
    ['code block', '# T\n\n~~~\ncode\n~~~\n'],
  ]) {
    test(`a final ${what} is left with Arrow Down, and what is typed after it is kept`, async (page) => {
      write('final.md', original);
      const before = fs.statSync(file('final.md')).mtimeMs;
      await openDocument(page, 'final.md');
      await ctx.checkedUnchanged(page, 'final.md');
      assert.equal(fs.statSync(file('final.md')).mtimeMs, before, 'the way out must not be written');
      await caretAfter(page, what === 'table' ? '2' : 'code');
      await page.keyboard.press('ArrowDown');
      if (what === 'code block') await page.keyboard.press('ArrowDown');
      await page.keyboard.type('after it', { delay: 10 });
      await page.keyboard.press('Control+s');
      await waitSaved(page);
      assert.equal(read('final.md'), original + '\nafter it\n');
    });
  }

  test('a click below the last block puts the caret after it', async (page) => {
    write('below.md', '> quoted\n');
    await openDocument(page, 'below.md');
    const box = await editor(page).boundingBox();
    await page.mouse.click(box.x + 40, box.y + box.height - 10);
    await page.keyboard.type('below', { delay: 10 });
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    assert.equal(read('below.md'), '> quoted\n\nbelow\n');
  });

  test('Tab in the last table cell adds a row', async (page) => {
    write('rows.md', '| Item   | Qty |\n|--------|----:|\n| pears  |   2 |\n');
    await openDocument(page, 'rows.md');
    await caretAfter(page, '2');
    await page.keyboard.press('Tab');
    await page.keyboard.type('figs', { delay: 10 });
    await page.keyboard.press('Tab');
    await page.keyboard.type('10', { delay: 10 });
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    assert.equal(read('rows.md'), '| Item   | Qty |\n|--------|----:|\n| pears  |   2 |\n| figs   |  10 |\n');
  });

  test('Enter after an address starts a new paragraph', async (page) => {
    write('address.md', 'Start.\n');
    await openDocument(page, 'address.md');
    await caretAfter(page, 'Start.');
    await page.keyboard.press('Enter');
    await page.keyboard.type('see https://example.com', { delay: 10 });
    await page.keyboard.press('Enter');
    await page.keyboard.type('next line', { delay: 10 });
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    assert.equal(read('address.md'), 'Start.\n\nsee <https://example.com>\n\nnext line\n');
  });

  test('a document over 512 KiB opens in the source view with a note, is edited there, and opens in the rich view on request', async (page) => {
    const original = Array.from({ length: 9000 }, (_, i) => `Paragraph ${i} of a long document, with *some* text in it.`).join('\n\n') + '\n';
    write('huge.md', original);
    write('small.md', 'Small.\n');
    await page.goto(`${ctx.server.url}#/huge.md`);
    const source = page.getByLabel('Markdown source');
    await source.waitFor();
    await page.getByText('This document is large').waitFor();
    // Only the lines near the screen are drawn; typing in the middle changes only the typed bytes.
    assert.ok((await source.locator('.cm-line').count()) < 1000);
    await scrollToMiddle(source);
    // The view draws the lines at the new place before the click lands there.
    await eventually('the middle lines drawn', async () => (await source.locator('.cm-line', { hasText: /^Paragraph [3-5]\d{3} / }).count()) > 0);
    const box = await page.locator('.source .cm-scroller').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.press('End');
    await page.keyboard.type(' typed', { delay: 10 });
    let big = '';
    await eventually('the edit on disk', () => {
      big = read('huge.md');
      return big.length === original.length + 6;
    });
    const at = big.indexOf(' typed');
    assert.ok(at > original.length / 4 && at < (original.length * 3) / 4, `typed at ${at} of ${original.length}`);
    assert.equal(big.slice(at + 6, at + 7), '\n');
    assert.equal(big.replace(' typed', ''), original);
    // Undo takes the typing back as one step.
    await page.keyboard.press('Control+z');
    await eventually('the undo on disk', () => read('huge.md') === original);
    await waitSaved(page);
    await page.getByRole('button', { name: 'Open in the rich view' }).click();
    await editor(page).locator('p').nth(5000).waitFor({ state: 'attached', timeout: 30000 });
    // The next document opens in the rich view again.
    await page.evaluate(() => (window.location.hash = '#/small.md'));
    await editor(page).getByText('Small.').waitFor();
    assert.equal(read('huge.md'), original);
  });

  test('in a document of thousands of blocks only those near the screen and the caret are rendered, and every one can be reached and edited', async (page) => {
    const paragraphs = Array.from({ length: 6000 }, (_, i) => `Paragraph ${i} of a long document.`);
    write('blocks.md', paragraphs.join('\n\n') + '\n');
    await openDocument(page, 'blocks.md');
    const blocks = editor(page).locator(':scope > p');
    // Laid out and drawn: neither left out of layout nor kept from being drawn.
    const rendered = (i) =>
      blocks.nth(i).evaluate((el) => {
        const style = getComputedStyle(el);
        return style.display !== 'none' && style.contentVisibility !== 'hidden';
      });
    await eventually('far blocks to be left unrendered', async () => !(await rendered(3000)));
    assert.ok(await rendered(0));
    assert.ok(await rendered(5999));

    // The end of the document, by keyboard: the caret is there, on the screen
    // (the browser's own Ctrl+End stopped at the start of the last block once
    // blocks off the screen were not laid out).
    await blocks.nth(0).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' The end.', { delay: 10 });
    await eventually('the last block on the screen', () =>
      blocks.nth(5999).evaluate((el) => {
        const box = el.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= innerHeight && el.textContent.endsWith('The end.');
      }),
    );

    // And back to the start.
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('First. ', { delay: 10 });
    await eventually('the text typed at the start', () => blocks.nth(0).evaluate((el) => el.textContent.startsWith('First. ')));

    // Found from the find bar: the match is brought into view, rendered.
    await page.keyboard.press('Control+f');
    await page.getByRole('searchbox', { name: 'Find', exact: true }).fill('Paragraph 4321 of');
    await page.keyboard.press('Enter');
    await eventually('the match on the screen', () =>
      blocks.nth(4321).evaluate((el) => {
        const box = el.getBoundingClientRect();
        const style = getComputedStyle(el);
        return box.top >= 0 && box.bottom <= innerHeight && style.display !== 'none' && style.contentVisibility !== 'hidden';
      }),
    );
    await page.keyboard.press('Escape');

    // Scrolled to the middle, as by dragging the scroll bar: what comes into
    // view is drawn, in order, and takes a click and typing.
    await scrollToMiddle(editor(page));
    const middle = await eventually('the middle to be drawn', () =>
      page.evaluate(() => {
        const found = document.elementFromPoint(innerWidth / 2 + 100, innerHeight / 2)?.closest('.ProseMirror > p');
        const number = /^Paragraph (\d+) /.exec(found?.textContent ?? '');
        return number ? Number(number[1]) : null;
      }),
    );
    assert.ok(middle > 2000 && middle < 4000, `paragraph ${middle} in the middle`);
    for (const i of [middle - 1, middle, middle + 1]) assert.ok(await rendered(i));
    await blocks.nth(middle).click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Middle.', { delay: 10 });
    // Printing shows every block.
    await page.evaluate(() => dispatchEvent(new Event('beforeprint')));
    assert.ok(await rendered(1500));
    await page.evaluate(() => dispatchEvent(new Event('afterprint')));
    assert.ok(!(await rendered(1500)));

    await page.keyboard.press('Control+s');
    await waitSaved(page);
    const expected = [...paragraphs];
    expected[middle] += ' Middle.';
    expected[5999] += ' The end.';
    expected[0] = `First. ${expected[0]}`;
    assert.equal(read('blocks.md'), expected.join('\n\n') + '\n');
    assert.deepEqual(page.errors, []);
  });
}
