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
      // Drafts are written a few hundred milliseconds behind the typing.
      await page.waitForTimeout(800);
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
    await again.waitForTimeout(500);
    assert.equal(await again.getByTestId('draft-offer').count(), 0);
  }));
}
