// Nothing typed is lost: drafts kept in the browser while the server is away,
// the editor loading without the server, merging conflicts, and search.
import assert from 'node:assert/strict';

export default function draftTests(test, ctx) {
  const { server, read, write, eventually, openDocument, waitSaved, editor } = ctx;
  // An earlier file may have left the server stopped.
  const started = (fn) => async (page) => {
    await server.start();
    await fn(page);
  };

  test('typed while the server is stopped, page closed, server started: the draft is offered and saved', started(async (page) => {
    write('away.md', 'First line.\n');
    await openDocument(page, 'away.md');
    await server.stop();
    try {
      await editor(page).locator('p').first().click();
      await page.keyboard.press('End');
      await page.keyboard.type(' Typed offline.', { delay: 10 });
      // Drafts are written a few hundred milliseconds behind the typing: the banner lists the document once its draft is kept.
      await page.getByTestId('pending-drafts').filter({ hasText: 'away' }).waitFor();
      await page.close();
    } finally {
      await server.start();
    }
    assert.equal(read('away.md'), 'First line.\n');
    const again = await page.context().newPage();
    await openDocument(again, 'away.md');
    const offer = again.getByTestId('draft-offer');
    await offer.waitFor();
    await offer.getByRole('button', { name: 'Restore' }).click();
    await eventually('the draft on disk', () => read('away.md') === 'First line. Typed offline.\n');
    await waitSaved(again);
    // Saved: the draft is gone, so the next visit offers nothing.
    await again.reload();
    await editor(again).waitFor();
    await again.locator('.pane[data-drafts="checked"]').waitFor();
    assert.equal(await again.getByTestId('draft-offer').count(), 0);
  }));

  test('a change on disk and one in the editor, in different places, merge without a dialog and both are written', started(async (page) => {
    write('merge.md', 'Alpha line.\n\nMiddle line.\n\nOmega line.\n');
    await openDocument(page, 'merge.md');
    await editor(page).getByText('Omega line.').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Mine.', { delay: 10 });
    // Changed on disk before the autosave: the save merges the two.
    write('merge.md', 'Alpha line. Theirs.\n\nMiddle line.\n\nOmega line.\n');
    const notice = page.getByTestId('merge-notice');
    await notice.waitFor();
    assert.match(await notice.textContent(), /also changed elsewhere \(1 line\); your changes \(1 line\) were merged/);
    await eventually('the merge on disk', () => read('merge.md') === 'Alpha line. Theirs.\n\nMiddle line.\n\nOmega line. Mine.\n');
    await waitSaved(page);
    await editor(page).getByText('Alpha line. Theirs.').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);

    // Undo brings back the editor's text and asks, with each side's changes against the base.
    await notice.getByRole('button', { name: 'Undo' }).click();
    const dialog = page.getByRole('dialog', { name: 'Changed elsewhere' });
    await dialog.waitFor();
    assert.equal(await page.getByTestId('merge-notice').count(), 0);
    const theirs = dialog.getByTestId('conflict-theirs');
    assert.deepEqual(await theirs.locator('[data-kind="removed"]').allTextContents(), ['− Alpha line.']);
    assert.deepEqual(await theirs.locator('[data-kind="added"]').allTextContents(), ['+ Alpha line. Theirs.']);
    const mine = dialog.getByTestId('conflict-mine');
    assert.deepEqual(await mine.locator('[data-kind="added"]').allTextContents(), ['+ Omega line. Mine.']);
    // The first and marked action keeps both sides; it has the focus.
    const both = dialog.getByRole('button', { name: 'Keep both' });
    assert.equal(await both.evaluate((el) => el === document.activeElement && el.classList.contains('primary')), true);
    await both.click();
    await waitSaved(page);
    assert.equal(read('merge.md'), 'Alpha line. Theirs.\n\nMiddle line.\n\nOmega line. Mine.\n');
  }));

  test('changes to the same lines on both sides: the dialog alone, no banner above it, and its first action keeps both', started(async (page) => {
    write('same.md', 'One line.\n');
    await openDocument(page, 'same.md');
    write('same.md', 'Changed there.\n');
    await page.getByTestId('reload-notice').waitFor();
    await editor(page).getByText('Changed there.').waitFor();
    // Both sides change the line: the save stops and asks.
    write('same.md', 'Changed again.\n');
    await editor(page).getByText('Changed there.').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Mine.', { delay: 10 });
    const dialog = page.getByRole('dialog', { name: 'Changed elsewhere' });
    await dialog.waitFor();
    assert.equal(await page.getByTestId('reload-notice').count(), 0);
    assert.deepEqual(await dialog.getByTestId('conflict-theirs').locator('[data-kind="added"]').allTextContents(), ['+ Changed again.']);
    assert.deepEqual(await dialog.getByTestId('conflict-mine').locator('[data-kind="added"]').allTextContents(), ['+ Changed there. Mine.']);
    assert.equal(read('same.md'), 'Changed again.\n');
    await dialog.getByRole('button', { name: 'Keep both' }).click();
    await eventually('both on disk', () => read('same.md') === 'Changed again.\nChanged there. Mine.\n');
    await waitSaved(page);
  }));

  test('two tabs editing different paragraphs of one document end with both edits on disk and no dialog', started(async (page) => {
    write('tabs.md', '# Tabs\n\nSecond paragraph.\n\nThird paragraph.\n\nFourth paragraph.\n');
    const other = await page.context().newPage();
    await openDocument(page, 'tabs.md');
    await openDocument(other, 'tabs.md');
    await editor(page).getByText('Second paragraph.').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' From A.', { delay: 10 });
    await editor(other).getByText('Fourth paragraph.').click();
    await other.keyboard.press('End');
    await other.keyboard.type(' From B.', { delay: 10 });
    await page.keyboard.press('Control+s');
    await eventually('A on disk', () => read('tabs.md').includes('From A.'));
    await other.keyboard.press('Control+s');
    const both = '# Tabs\n\nSecond paragraph. From A.\n\nThird paragraph.\n\nFourth paragraph. From B.\n';
    await eventually('both edits on disk', () => read('tabs.md') === both);
    await waitSaved(other);
    await other.getByTestId('merge-notice').waitFor();
    // Tab A picks up the merge as a change made elsewhere.
    await editor(page).getByText('Fourth paragraph. From B.').waitFor();
    for (const p of [page, other]) assert.equal(await p.getByRole('dialog').count(), 0);
    assert.equal(read('tabs.md'), both);
  }));

  test('search finds two words on one line in any order, and opening the hit marks it in the document', started(async (page) => {
    const filler = Array.from({ length: 80 }, (_, i) => `Filler paragraph ${i}.`).join('\n\n');
    write('plans.md', `# Plans\n\n${filler}\n\nThe kernel needs a migration before May.\n`);
    write('kernel.md', 'Only the kernel here.\n');
    await page.goto(server.url);
    await page.getByRole('link', { name: 'plans' }).waitFor();
    await page.keyboard.press('Control+Shift+F');
    await page.keyboard.type('migration kern');
    const hit = page.getByRole('button', { name: /plans.*line 163/ });
    await hit.waitFor();
    assert.deepEqual(await hit.locator('mark').allTextContents(), ['kernel', 'migration']);
    // Both words are needed: the document with only one of them is not a hit.
    assert.equal(await page.getByRole('button', { name: /^kernel/ }).count(), 0);
    await hit.click();
    await eventually('plans to open', () => page.url().endsWith('#/plans.md'));
    await editor(page).waitFor();
    const marked = () =>
      page.evaluate(() => {
        const h = CSS.highlights.get('search-hit');
        return h ? [...h].map((r) => r.toString()) : [];
      });
    await eventually('the hit to be marked', async () => (await marked()).length === 2);
    assert.deepEqual((await marked()).sort(), ['kernel', 'migration']);
    // Scrolled to it: the marked paragraph is on screen.
    const box = await editor(page).getByText('The kernel needs a migration').boundingBox();
    assert.ok(box && box.y >= 0 && box.y < 800, `the hit is on screen (y = ${box?.y})`);
  }));

  test('the app loads with the server stopped, opens a kept document, and saves the edit once the server is back', started(async (page) => {
    write('kept.md', 'Kept for later.\n');
    await openDocument(page, 'kept.md');
    // The service worker has kept the built files once it controls the page.
    await eventually('the service worker', () => page.evaluate(() => navigator.serviceWorker.controller !== null));
    await server.stop();
    try {
      await page.reload();
      await editor(page).getByText('Kept for later.').waitFor();
      await page.getByTestId('offline-copy').waitFor();
      await page.getByRole('alert').filter({ hasText: 'Offline' }).waitFor();
      await page.getByRole('link', { name: 'kept' }).waitFor();
      await editor(page).getByText('Kept for later.').click();
      await page.keyboard.press('End');
      await page.keyboard.type(' Edited offline.', { delay: 10 });
      const pending = page.getByTestId('pending-drafts');
      await pending.waitFor();
      assert.match(await pending.textContent(), /Not yet on the server.*kept/);
    } finally {
      await server.start();
    }
    await eventually('the edit on disk', () => read('kept.md') === 'Kept for later. Edited offline.\n', 20000);
    await waitSaved(page);
    await eventually('nothing pending', async () => (await page.getByTestId('pending-drafts').count()) === 0);
  }));
}
