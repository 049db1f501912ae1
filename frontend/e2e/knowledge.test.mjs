// Backlinks, unlinked mentions, tags, templates and daily notes, history and
// recently deleted, and the Markdown export: through the real binary, with
// the bytes on disk checked.
import assert from 'node:assert/strict';
import fs from 'node:fs';

const pad = (n) => String(n).padStart(2, '0');
const day = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

export default function knowledgeTests(test, ctx) {
  const { server, read, write, file, eventually, openDocument, waitSaved, editor } = ctx;
  const backlinks = (page) => page.getByRole('complementary', { name: 'Backlinks' });

  test('backlinks are listed and opened at their line; an unlinked mention is linked on disk', async (page) => {
    write('plan.md', '# Plan\n\nThe goals.\n');
    write('kb-a.md', 'Intro\n\nSee [[plan]] for details.\n');
    write('kb-b.md', 'Read [the plan](plan.md "x").\n');
    write('kb-c.md', '# C\r\n\r\nThe plan is ready; `plan` in code is not one.\r\n');
    write('kb-d.md', 'Nothing about it.\n');
    await openDocument(page, 'plan.md');
    await page.getByRole('button', { name: 'Backlinks' }).click();
    const linking = backlinks(page).getByRole('list', { name: 'Documents linking here' });
    await eventually('both linking documents listed', async () => (await linking.getByRole('button').count()) === 2);
    assert.deepEqual(await linking.getByRole('button').allTextContents(), ['kb-a line 3See [[plan]] for details.', 'kb-b line 1Read [the plan](plan.md "x").']);

    const mentions = backlinks(page).getByRole('list', { name: 'Unlinked mentions' });
    await eventually('the mention listed', async () => (await mentions.getByRole('listitem').count()) === 1);
    assert.match(await mentions.textContent(), /kb-c line 3The plan is ready/);
    await mentions.getByRole('button', { name: 'Link the mention in kb-c, line 3' }).click();
    await eventually('the mention linked on disk', () => read('kb-c.md') === '# C\r\n\r\nThe [[plan]] is ready; `plan` in code is not one.\r\n');
    // Saved and indexed again: the document now links here, and the mention is gone.
    await eventually('kb-c among the backlinks', async () => (await linking.getByRole('button').count()) === 3);
    await eventually('no mention left', async () => (await mentions.count()) === 0);

    // The panel stays open for the next document; a backlink opens its document.
    await linking.getByRole('button', { name: /^kb-a/ }).click();
    await eventually('kb-a open', () => page.url().endsWith('#/kb-a.md'));
    await editor(page).waitFor();
    await backlinks(page).waitFor();
    assert.equal(read('kb-a.md'), 'Intro\n\nSee [[plan]] for details.\n');
  });

  test('a tag in the text lists its documents; nested tags group under their parent', async (page) => {
    write('tag-one.md', 'Notes on #kbproject/alpha and `#code`.\n');
    write('tag-two.md', 'Plain\n\n#kbproject\n');
    write('tag-three.md', 'See https://example.com/#kbproject for more.\n');
    await openDocument(page, 'tag-one.md');
    // The index must hold the documents before the list can show them.
    await page.getByRole('button', { name: 'Tags' }).click();
    const dialog = page.getByRole('dialog', { name: 'Tags' });
    const all = dialog.getByRole('list', { name: 'All tags' });
    await eventually('the tags listed', async () => (await all.textContent()).includes('#alpha'));
    // Earlier tests left tags of their own: the two here follow each other.
    const names = await all.getByRole('button').allTextContents();
    const at = names.indexOf('#kbproject 2');
    assert.deepEqual(names.slice(at, at + 2), ['#kbproject 2', '#alpha 1']);
    assert.ok(!names.includes('#code 1'));
    await page.keyboard.press('Escape');

    await editor(page).locator('.tag', { hasText: '#kbproject/alpha' }).click();
    const listed = dialog.getByRole('list', { name: 'Documents tagged #kbproject/alpha' });
    await eventually('the tag’s documents', async () => (await listed.getByRole('button').count()) === 1);
    await dialog.getByRole('button', { name: /^#kbproject/ }).first().click();
    const parent = dialog.getByRole('list', { name: 'Documents tagged #kbproject', exact: true });
    await eventually('the parent’s documents', async () => (await parent.getByRole('button').count()) === 2);
    await parent.getByRole('button', { name: /^tag-two/ }).click();
    await eventually('tag-two open', () => page.url().endsWith('#/tag-two.md'));
  });

  test('a daily note is created from the template with Ctrl+Alt+D; the next day and New from template', async (page) => {
    write('template-daily.md', '# {{title}}\n\nStarted {{date}} at {{time}}.\n');
    write('template-meeting.md', '# {{ title }}\r\n\r\nOn {{date}}\r\n');
    await page.goto(server.url);
    await page.getByRole('button', { name: 'New', exact: true }).waitFor();
    await page.keyboard.press('Control+Alt+d');
    const today = day(new Date());
    await eventually('today’s note open', () => page.url().endsWith(`#/${today}.md`));
    assert.match(read(`${today}.md`), new RegExp(`^# ${today}\\n\\nStarted ${today} at \\d\\d:\\d\\d\\.\\n$`));
    await editor(page).waitFor();

    // Opened again it is not made anew.
    write(`${today}.md`, 'typed today\n');
    await page.getByRole('navigation', { name: 'Daily notes' }).getByRole('button', { name: 'Next day →' }).click();
    const next = new Date();
    next.setDate(next.getDate() + 1);
    await eventually('tomorrow’s note open', () => page.url().endsWith(`#/${day(next)}.md`));
    assert.match(read(`${day(next)}.md`), new RegExp(`^# ${day(next)}\\n`));
    await page.getByRole('navigation', { name: 'Daily notes' }).getByRole('button', { name: 'Today' }).click();
    await eventually('today’s note again', () => page.url().endsWith(`#/${today}.md`));
    assert.equal(read(`${today}.md`), 'typed today\n');

    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('button', { name: 'From a template…' }).click();
    const dialog = page.getByRole('dialog', { name: 'New from template' });
    await dialog.getByLabel('Template').selectOption('template-meeting.md');
    await dialog.getByLabel('Name').fill('Standup');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await eventually('the new document open', () => page.url().endsWith('#/Standup.md'));
    assert.equal(read('Standup.md'), `# Standup\r\n\r\nOn ${today}\r\n`);
    // A taken name is refused.
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('button', { name: 'From a template…' }).click();
    await dialog.getByLabel('Name').fill('Standup');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.getByText('A document named "Standup.md" already exists.').waitFor();
  });

  test('a deleted document is restored from Recently deleted, never over a document of its name', async (page) => {
    const text = 'Keep *these* bytes\r\n\ttab\n';
    write('gone.md', text);
    await openDocument(page, 'gone.md');
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await eventually('the document deleted', () => !fs.existsSync(file('gone.md')));
    // Undo brings it back at once.
    await page.getByRole('status').getByRole('button', { name: 'Undo' }).click();
    await eventually('the document back', () => fs.existsSync(file('gone.md')) && read('gone.md') === text);
    await eventually('it opens', () => page.url().endsWith('#/gone.md'));
    await editor(page).waitFor();

    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await eventually('deleted again', () => !fs.existsSync(file('gone.md')));
    write('gone.md', 'someone else’s\n');
    await page.getByRole('button', { name: 'Trash', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Recently deleted' });
    await dialog.getByRole('button', { name: 'Restore gone' }).click();
    await dialog.getByText('A document named "gone.md" already exists.').waitFor();
    assert.equal(read('gone.md'), 'someone else’s\n');
    // The list shown holds it now; once it is gone from the server the list shown must not refuse the restore.
    await eventually('the list to show it', async () => (await page.getByRole('link', { name: 'gone', exact: true }).count()) === 1);
    fs.unlinkSync(file('gone.md'));
    await dialog.getByRole('button', { name: 'Restore gone' }).click();
    await eventually('restored', () => fs.existsSync(file('gone.md')) && read('gone.md') === text);
    await eventually('it opens', () => page.url().endsWith('#/gone.md'));
  });

  test('an earlier version is restored from the history through the usual save; Markdown export is the file', async (page) => {
    write('versions.md', 'First line\r\n\r\nSecond\r\n');
    await openDocument(page, 'versions.md');
    await editor(page).locator('p').last().click();
    await page.keyboard.press('End');
    await page.keyboard.type(' changed');
    await waitSaved(page);
    assert.equal(read('versions.md'), 'First line\r\n\r\nSecond changed\r\n');

    await page.getByRole('button', { name: 'Export', exact: true }).click();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('group', { name: 'Export' }).getByRole('button', { name: 'Markdown (.md)' }).click()]);
    assert.equal(download.suggestedFilename(), 'versions.md');
    assert.deepEqual(fs.readFileSync(await download.path()), fs.readFileSync(file('versions.md')));

    await page.getByRole('button', { name: 'History' }).click();
    const dialog = page.getByRole('dialog', { name: 'History of versions' });
    await eventually('two versions', async () => (await dialog.getByRole('list', { name: 'Versions' }).getByRole('button').count()) === 2);
    const diff = dialog.getByTestId('history-diff');
    await diff.waitFor();
    assert.match(await diff.textContent(), /− Second changed\s*\+ Second/);
    await dialog.getByRole('button', { name: 'Restore this version' }).click();
    await eventually('the earlier version on disk', () => read('versions.md') === 'First line\r\n\r\nSecond\r\n');
    await waitSaved(page);
  });
}
