// The rich view's controls: toolbar, selection menu, slash menu, shortcuts,
// link and image popovers, tables, code languages, find and replace,
// outline, counts, print and export, and their accessibility.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

/** Runs axe-core on `selector` and fails with the violations it finds. */
async function axe(page, selector, what) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axePath });
  const violations = await page.evaluate(async (selector) => {
    const result = await window.axe.run(selector, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] }, rules: { 'label-content-name-mismatch': { enabled: true } } });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).slice(0, 4).join(', ')}`);
  }, selector);
  assert.deepEqual(violations, [], `axe on ${what}`);
}

export default function affordanceTests(test, ctx) {
  const { server, results, read, write, eventually, openPage, openDocument, waitSaved, editor, placeSelection, onDisk } = ctx;
  const select = placeSelection;
  const toolbar = (page) => page.getByRole('toolbar', { name: 'Formatting' });

  test('toolbar, selection menu and shortcuts write the Markdown a user would type', async (page) => {
    write('format.md', 'alpha beta gamma\n\ndelta\n\nepsilon\n\nzeta\n\nomega\n\ntheta\n\niota\n\nkappa\n\nlast\n');
    await openDocument(page, 'format.md');
    const bold = toolbar(page).getByRole('button', { name: 'Bold' });
    assert.equal(await bold.getAttribute('title'), 'Bold (Ctrl/⌘+B)');
    await select(page, 'beta');
    await bold.click();
    await select(page, 'beta', 2);
    assert.equal(await bold.getAttribute('aria-pressed'), 'true', 'bold is pressed inside bold text');
    await select(page, 'gamma');
    const menu = page.getByRole('toolbar', { name: 'Format selection' });
    await menu.getByRole('button', { name: 'Italic' }).click();
    await select(page, 'alpha');
    await page.keyboard.press('Control+e');
    await select(page, 'delta');
    await page.keyboard.press('Control+Shift+x');
    await select(page, 'epsilon', 0);
    await page.keyboard.press('Control+Alt+1');
    await select(page, 'zeta', 1);
    await toolbar(page).getByRole('button', { name: 'H2 heading' }).click();
    assert.equal(await toolbar(page).getByRole('button', { name: 'H2 heading' }).getAttribute('aria-pressed'), 'true');
    await select(page, 'omega', 0);
    await page.keyboard.press('Control+Shift+8');
    await select(page, 'theta', 0);
    await page.keyboard.press('Control+Shift+7');
    await select(page, 'iota', 0);
    await page.keyboard.press('Control+Shift+9');
    await select(page, 'kappa', 0);
    await page.keyboard.press('Control+Shift+b');
    await onDisk('format.md', '`alpha` **beta** *gamma*\n\n~~delta~~\n\n# epsilon\n\n## zeta\n\n- omega\n\n1. theta\n\n- [ ] iota\n\n> kappa\n\nlast\n');
    // The task's box tells assistive technology whether it is ticked.
    assert.equal(await editor(page).getByRole('checkbox').getAttribute('aria-checked'), 'false');

    // Blocks from the toolbar: a table after a heading, a rule and a code block after the last paragraph.
    await select(page, 'zeta', 4);
    await toolbar(page).getByRole('button', { name: 'Table' }).click();
    await page.keyboard.type('h1', { delay: 10 });
    await page.keyboard.press('Tab');
    await page.keyboard.type('h2', { delay: 10 });
    await page.keyboard.press('Tab');
    await page.keyboard.type('c1', { delay: 10 });
    await select(page, 'last', 4);
    await toolbar(page).getByRole('button', { name: 'Horizontal rule' }).click();
    await page.keyboard.type('code here', { delay: 10 });
    await toolbar(page).getByRole('button', { name: 'Code block' }).click();
    await onDisk('format.md', '`alpha` **beta** *gamma*\n\n~~delta~~\n\n# epsilon\n\n## zeta\n\n| h1 | h2 |\n| -- | -- |\n| c1 |    |\n\n- omega\n\n1. theta\n\n- [ ] iota\n\n> kappa\n\nlast\n\n---\n\n```\ncode here\n```\n');
  });

  test('the slash menu filters as you type and inserts blocks from the keyboard', async (page) => {
    write('slash.md', 'first\n');
    await openDocument(page, 'slash.md');
    await select(page, 'first', 5);
    await page.keyboard.press('Enter');
    await page.keyboard.type('/');
    const list = page.getByRole('listbox', { name: 'Insert a block' });
    await list.waitFor();
    assert.equal(await list.getByRole('option').count(), 11);
    await axe(page, '.slash-menu', 'the slash menu');
    await page.keyboard.type('head', { delay: 20 });
    assert.deepEqual(await list.getByRole('option').allTextContents(), ['H1H1 headingCtrl/⌘+Alt+1', 'H2H2 headingCtrl/⌘+Alt+2', 'H3H3 headingCtrl/⌘+Alt+3']);
    await page.keyboard.press('ArrowDown');
    assert.equal(await list.getByRole('option', { selected: true }).textContent(), 'H2H2 headingCtrl/⌘+Alt+2');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Section', { delay: 10 });
    await page.keyboard.press('Enter');
    await page.keyboard.type('/quo', { delay: 20 });
    await page.keyboard.press('Enter');
    await page.keyboard.type('quoted', { delay: 10 });
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    // Escape closes the menu and leaves the text as typed.
    await page.keyboard.type('/x', { delay: 20 });
    await page.keyboard.press('Escape');
    assert.equal(await list.count(), 0);
    await page.keyboard.type('y', { delay: 20 });
    await onDisk('slash.md', 'first\n\n## Section\n\n> quoted\n\n/xy\n');
    // The block handle's "+" adds a block below the one under the pointer, through the same menu.
    await editor(page).getByText('first').hover();
    await page.locator('.block-handle[data-show="true"] .block-add').click();
    await list.waitFor();
    await page.keyboard.type('rule', { delay: 20 });
    await page.keyboard.press('Enter');
    await onDisk('slash.md', 'first\n\n---\n\n## Section\n\n> quoted\n\n/xy\n');
  });

  test('links and images through their popovers', async (page) => {
    write('linking.md', 'Read the guide today.\n\nSee other.\n');
    write('other.md', '# Other\n');
    await openDocument(page, 'linking.md');
    await select(page, 'guide');
    await page.keyboard.press('Control+k');
    const form = page.getByRole('form', { name: 'Add link' });
    await form.getByLabel('Address').fill('https://example.com/guide');
    await page.keyboard.press('Enter');
    await onDisk('linking.md', 'Read the [guide](https://example.com/guide) today.\n\nSee other.\n');
    // At the link: its address, open in a new tab, edit, remove.
    await select(page, 'guide', 2);
    const popover = page.getByRole('group', { name: 'Link' });
    await popover.getByText('https://example.com/guide').waitFor();
    assert.equal(await popover.getByRole('link', { name: 'Open' }).getAttribute('target'), '_blank');
    await axe(page, '.link-popover', 'the link popover');
    await popover.getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('form', { name: 'Edit link' });
    await axe(page, '.link-editor', 'the link editor');
    await edit.getByLabel('Address').fill('https://example.org/');
    await edit.getByRole('button', { name: 'Save' }).click();
    await onDisk('linking.md', 'Read the [guide](https://example.org/) today.\n\nSee other.\n');
    await select(page, 'guide', 1);
    await popover.getByRole('button', { name: 'Remove' }).click();
    await onDisk('linking.md', 'Read the guide today.\n\nSee other.\n');

    // A link at the caret from the toolbar, with its text; Ctrl+Enter opens a document link.
    await select(page, 'See ', 4);
    await toolbar(page).getByRole('button', { name: 'Link' }).click();
    await form.getByLabel('Text').fill('the other page');
    await form.getByLabel('Address').fill('other.md');
    await form.getByRole('button', { name: 'Add link' }).click();
    await onDisk('linking.md', 'Read the guide today.\n\nSee [the other page](other.md)other.\n');

    // An image by address; selected, its alt text and address can be changed.
    await select(page, 'today', 5);
    await toolbar(page).getByRole('button', { name: 'Image' }).click();
    const insert = page.getByRole('form', { name: 'Insert image' });
    await axe(page, '.image-editor', 'the image form');
    await insert.getByLabel('Address').fill('pic.png');
    await insert.getByLabel('Alt text').fill('a picture');
    await insert.getByRole('button', { name: 'Insert image' }).click();
    await onDisk('linking.md', 'Read the guide today![a picture](pic.png).\n\nSee [the other page](other.md)other.\n');
    assert.equal(await editor(page).locator('img').getAttribute('title'), 'a picture', 'the alt text shows on hover');
    await editor(page).locator('img').click();
    const image = page.getByRole('form', { name: 'Edit image' });
    await axe(page, '.image-editor', 'the image editor');
    await image.getByLabel('Alt text').fill('the logo');
    await image.getByLabel('Address').fill('logo.png');
    await image.getByRole('button', { name: 'Save' }).click();
    await onDisk('linking.md', 'Read the guide today![the logo](logo.png).\n\nSee [the other page](other.md)other.\n');

    await select(page, 'other page', 3);
    await page.keyboard.press('Control+Enter');
    await eventually('the linked document to open', () => page.url().endsWith('#/other.md'));
  });

  test('table rows, columns and alignment; code block language and colouring', async (page) => {
    write('grid.md', 'Intro\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\n```js\nconst x = 1;\n```\n');
    await openDocument(page, 'grid.md');
    await select(page, '1', 1);
    const table = page.getByRole('group', { name: 'Table' });
    await table.getByRole('button', { name: 'Add row' }).click();
    await page.keyboard.type('3', { delay: 10 });
    await select(page, '2', 1);
    await table.getByRole('button', { name: 'Add column' }).click();
    await page.keyboard.type('c', { delay: 10 });
    await onDisk('grid.md', 'Intro\n\n| a | b |   |\n| - | - | - |\n| 1 | 2 | c |\n| 3 |   |   |\n\n```js\nconst x = 1;\n```\n');
    await select(page, 'c', 1);
    await table.getByRole('button', { name: 'Remove column' }).click();
    await select(page, 'b', 1);
    await table.getByRole('button', { name: 'Align center' }).click();
    await onDisk('grid.md', 'Intro\n\n| a |  b  |\n| - | :-: |\n| 1 |  2  |\n| 3 |     |\n\n```js\nconst x = 1;\n```\n');
    await select(page, '3', 1);
    await table.getByRole('button', { name: 'Remove row' }).click();
    await onDisk('grid.md', 'Intro\n\n| a |  b  |\n| - | :-: |\n| 1 |  2  |\n\n```js\nconst x = 1;\n```\n');

    await editor(page).locator('pre .hljs-keyword').first().waitFor();
    await select(page, 'const', 2);
    const language = page.getByRole('group', { name: 'Code block' }).getByLabel('Language');
    assert.equal(await language.inputValue(), 'js');
    await language.fill('python');
    await page.keyboard.press('Enter');
    await onDisk('grid.md', 'Intro\n\n| a |  b  |\n| - | :-: |\n| 1 |  2  |\n\n```python\nconst x = 1;\n```\n');
  });

  test('find and replace in both views, the outline and the counts', async (page) => {
    write('find.md', '# Top\n\nCat and cat and concat.\n\n## Middle\n\nA cat here.\n\n## End\n\nLast line.\n');
    await openDocument(page, 'find.md');
    await page.keyboard.press('Control+f');
    const bar = page.getByRole('search', { name: 'Find in document' });
    await bar.getByLabel('Find').fill('cat');
    await bar.getByText('1 of 4').waitFor();
    assert.equal(await editor(page).locator('.find-hit').count(), 4);
    await bar.getByLabel('Whole word').check();
    await bar.getByText('1 of 3').waitFor();
    await bar.getByLabel('Match case').check();
    await bar.getByText('1 of 2').waitFor();
    await bar.getByRole('button', { name: 'Next' }).click();
    await bar.getByText('2 of 2').waitFor();
    await axe(page, '.find-bar', 'the find bar');
    await bar.getByRole('button', { name: 'Replace…' }).click();
    await bar.getByLabel('Replace with').fill('dog');
    await bar.getByRole('button', { name: 'Replace all' }).click();
    await onDisk('find.md', '# Top\n\nCat and dog and concat.\n\n## Middle\n\nA dog here.\n\n## End\n\nLast line.\n');
    await page.keyboard.press('Escape');
    await bar.waitFor({ state: 'detached' });
    assert.equal(await editor(page).locator('.find-hit').count(), 0);

    // The outline jumps to a heading and marks the section of the caret.
    await toolbar(page).getByRole('button', { name: 'Outline' }).click();
    const outline = page.getByRole('complementary', { name: 'Outline' });
    assert.deepEqual(await outline.getByRole('button', { name: /^(Top|Middle|End)$/ }).allTextContents(), ['Top', 'Middle', 'End']);
    await outline.getByRole('button', { name: 'End' }).click();
    await eventually('End marked current', async () => (await outline.getByRole('button', { name: 'End' }).getAttribute('aria-current')) === 'location');
    await page.keyboard.press('End');
    await page.keyboard.type('ing', { delay: 10 });
    await onDisk('find.md', '# Top\n\nCat and dog and concat.\n\n## Middle\n\nA dog here.\n\n## Ending\n\nLast line.\n');
    await axe(page, '.outline', 'the outline');

    const counts = page.getByTestId('counts');
    await eventually('the counts', async () => (await counts.textContent()).startsWith('13 words'));
    assert.equal(await counts.textContent(), '13 words, 59 characters');
    await select(page, 'Last line');
    await eventually('the selection counts', async () => (await counts.textContent()).includes('selected'));
    assert.equal(await counts.textContent(), '2 words, 9 characters selected of 13 words, 59 characters');

    // The source view searches the Markdown and replaces there.
    await waitSaved(page);
    await page.keyboard.press('Control+/');
    await page.getByLabel('Markdown source').waitFor();
    await page.keyboard.press('Control+h');
    await bar.getByLabel('Find').fill('dog');
    await bar.getByText('1 of 2').waitFor();
    assert.deepEqual(await page.locator('.source .find-hit').allTextContents(), ['dog', 'dog']);
    await bar.getByLabel('Replace with').fill('cat');
    await bar.getByRole('button', { name: 'Replace', exact: true }).click();
    await bar.getByText('1 of 1').waitFor();
    await bar.getByRole('button', { name: 'Replace all' }).click();
    await onDisk('find.md', '# Top\n\nCat and cat and concat.\n\n## Middle\n\nA cat here.\n\n## Ending\n\nLast line.\n');
    // The outline of the source: a click puts the caret at the heading.
    await outline.getByRole('button', { name: 'Middle' }).click();
    await eventually('Middle marked current', async () => (await outline.getByRole('button', { name: 'Middle' }).getAttribute('aria-current')) === 'location');
    await page.keyboard.type('The ', { delay: 10 });
    await onDisk('find.md', '# Top\n\nCat and cat and concat.\n\nThe ## Middle\n\nA cat here.\n\n## Ending\n\nLast line.\n');
  });

  test('print gives the document alone on several pages; export gives one HTML file', async (page) => {
    const long = Array.from({ length: 60 }, (_, i) => `## Part ${i + 1}\n\n${'Words to fill the page. '.repeat(30)}\n`).join('\n');
    write('long.md', long);
    await openDocument(page, 'long.md');
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.getByRole('navigation', { name: 'Documents' }).isVisible(), false);
    assert.equal(await toolbar(page).isVisible(), false);
    await page.emulateMedia({ media: 'screen' });
    const pdf = await page.pdf({ format: 'A4' });
    const pages = pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g)?.length ?? 0;
    assert.ok(pages >= 8, `the document prints on ${pages} pages`);
    fs.writeFileSync(path.join(results, 'print-long.pdf'), pdf);

    write('export.md', '# Exported\n\nSome **bold** text and a [link](https://example.com).\n\n- [x] done\n');
    await openDocument(page, 'export.md');
    const [download] = await Promise.all([page.waitForEvent('download'), toolbar(page).getByRole('button', { name: 'Export as HTML' }).click()]);
    assert.equal(download.suggestedFilename(), 'export.html');
    const html = fs.readFileSync(await download.path(), 'utf8');
    assert.match(html, /^<!doctype html>/);
    assert.match(html, /<title>export<\/title>/);
    assert.match(html, /<h1[^>]*>Exported<\/h1>/);
    assert.match(html, /<strong>bold<\/strong>/);
    assert.match(html, /<a href="https:\/\/example.com">link<\/a>/);
    assert.doesNotMatch(html, /contenteditable|<script|<link /);
  });

  test('accessibility of the main screen and the toolbar; screenshots of the menus in both themes', async () => {
    write('looks.md', '# Looks\n\nSome text to **select** here, with a [link](https://example.com).\n\n- [x] ticked\n- [ ] open\n\n```js\nconst shown = true; // a comment\n```\n\nfind me, find me\n');
    for (const scheme of ['light', 'dark']) {
      const page = await openPage({ colorScheme: scheme });
      try {
        await openDocument(page, 'looks.md');
        await editor(page).locator('pre .hljs-keyword').first().waitFor();
        await page.keyboard.press('Control+f');
        await page.getByRole('search').getByLabel('Find').fill('find me');
        await page.keyboard.press('Enter');
        await axe(page, 'body', `the main screen (${scheme})`);
        await page.keyboard.press('Escape');
        // Tasks say whether they are done; the theme button's name holds its label.
        assert.deepEqual(await editor(page).getByRole('checkbox').evaluateAll((boxes) => boxes.map((b) => b.getAttribute('aria-checked'))), ['true', 'false']);
        await page.getByRole('button', { name: 'Theme: switch to', exact: false }).waitFor();
        await toolbar(page).screenshot({ path: path.join(results, `toolbar-${scheme}.png`) });
        await select(page, 'select');
        await page.getByRole('toolbar', { name: 'Format selection' }).waitFor();
        await axe(page, '.selection-menu', `the selection menu (${scheme})`);
        await page.screenshot({ path: path.join(results, `selection-menu-${scheme}.png`), clip: { x: 272, y: 40, width: 1008, height: 240 } });
        await select(page, 'me, find me', 11);
        await page.keyboard.press('Enter');
        await page.keyboard.type('/');
        await page.getByRole('listbox', { name: 'Insert a block' }).waitFor();
        await page.screenshot({ path: path.join(results, `slash-menu-${scheme}.png`) });
        // The search panel's hits are marked with enough contrast.
        await page.keyboard.press('Escape');
        await page.keyboard.press('Control+Shift+F');
        await page.getByRole('dialog').getByLabel('Search text').fill('select');
        await page.getByRole('dialog').locator('mark').first().waitFor();
        await axe(page, '.dialog', `the search panel (${scheme})`);
        await page.keyboard.press('Escape');
        await editor(page).click();
        // Alt+F10 moves to the toolbar; the arrows move along it.
        await page.keyboard.press('Escape');
        await page.keyboard.press('Alt+F10');
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Bold');
        await page.keyboard.press('ArrowRight');
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Italic');
        // The toolbar is one Tab stop: Tab leaves it, Shift+Tab comes back to the button last used.
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => !!document.activeElement?.closest('.toolbar')), false);
        await page.keyboard.press('Shift+Tab');
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Italic');
        // The source view, its colouring and its find matches.
        await page.keyboard.press('Control+/');
        await page.getByLabel('Markdown source').waitFor();
        await page.keyboard.press('Control+f');
        await page.getByRole('search').getByLabel('Find').fill('find me');
        await page.keyboard.press('Enter');
        await page.locator('.source .find-hit.current').waitFor();
        await axe(page, '.doc-area', `the source view (${scheme})`);
        await page.screenshot({ path: path.join(results, `source-view-${scheme}.png`) });
      } finally {
        await page.context().close();
      }
    }
  });
}
