// Formulas and diagrams in the rich view: drawn, their source edited in
// place, and every other byte of the file kept.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

export default function mathDiagramTests(test, ctx) {
  const { results, read, write, eventually, openDocument, waitSaved, editor } = ctx;

  const original =
    '# Notes\n\nEuler: $e^{i\\pi} + 1 = 0$, costs $5 and $6.\n\n$$\n\\int_0^1 x^2\\,dx\n$$\n\n* a  \n* b\n\n```mermaid\ngraph TD\n  Start-->Stop\n```\n\nBad: $\\frac{1}{$ end.\n';

  test('a formula and a diagram are drawn; their sources edited in place change only their bytes', async (page) => {
    write('math.md', original);
    await openDocument(page, 'math.md');
    const formula = editor(page).locator('.math-inline').first();
    await formula.locator('.katex').waitFor();
    // KaTeX draws "\pi" as π, the displayed formula as a block, and "$5 and $6" stays text.
    assert.match(await formula.locator('.katex').innerText(), /π/);
    await editor(page).locator('.math-display .katex-display').waitFor();
    assert.match(await editor(page).locator('p').nth(0).innerText(), /costs \$5 and \$6\./);
    // The formula KaTeX cannot read shows its message, not a blank.
    const bad = editor(page).locator('.math-error');
    await bad.waitFor();
    assert.match(await bad.innerText(), /\\frac\{1\}\{/);
    assert.match(await bad.locator('.math-message').innerText(), /KaTeX parse error/);
    const diagram = editor(page).locator('.diagram svg');
    await diagram.waitFor({ timeout: 20000 });
    assert.match(await diagram.innerHTML(), /Start/);
    assert.equal(await editor(page).locator('.diagram-block > pre').isVisible(), false, 'the source is hidden while the caret is elsewhere');
    await page.screenshot({ path: path.join(results, 'math-and-diagram.png') });

    // A click opens the formula's source; Enter keeps the change.
    await formula.click();
    const field = editor(page).locator('input.math-field');
    await field.waitFor();
    assert.equal(await field.inputValue(), 'e^{i\\pi} + 1 = 0');
    await field.press('End');
    await field.type('\\,x', { delay: 15 });
    await field.press('Enter');
    await editor(page).locator('.math-inline .katex').first().waitFor();
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    const afterFormula = original.replace('$e^{i\\pi} + 1 = 0$', '$e^{i\\pi} + 1 = 0\\,x$');
    assert.equal(read('math.md'), afterFormula);

    // A click on the diagram shows its source with the caret in it.
    await editor(page).locator('.diagram').click();
    await editor(page).locator('.diagram-block > pre').waitFor({ state: 'visible' });
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('  Start-->Again', { delay: 15 });
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    const afterDiagram = afterFormula.replace('graph TD\n  Start-->Stop\n', 'graph TD\n  Start-->Again\n  Start-->Stop\n');
    assert.equal(read('math.md'), afterDiagram);
    // Drawn again once the typing stopped.
    await eventually('the diagram drawn with the new edge', async () => /Again/.test(await editor(page).locator('.diagram svg').innerHTML()), 20000);

    // Exported, formulas are MathML and the diagram its drawing, without its source.
    await editor(page).getByText('Bad:').click();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export as HTML' }).click()]);
    const html = fs.readFileSync(await download.path(), 'utf8');
    assert.equal(html.match(/<math\b/g)?.length, 2);
    assert.match(html, /<svg[^>]*>[\s\S]*Again[\s\S]*<\/svg>/);
    assert.doesNotMatch(html, /graph TD|<script|contenteditable/);
    assert.match(html, /KaTeX parse error/);

    // Printed (and so as PDF), the diagram is its drawing even with the caret in its source.
    await editor(page).locator('.diagram').click();
    await editor(page).locator('.diagram-block > pre').waitFor({ state: 'visible' });
    await page.emulateMedia({ media: 'print' });
    assert.equal(await editor(page).locator('.diagram-block > pre').isVisible(), false);
    assert.equal(await editor(page).locator('.diagram svg').isVisible(), true);
    assert.equal(await editor(page).locator('.math-inline .katex').first().isVisible(), true);
    await page.emulateMedia({ media: 'screen' });
  });

  test('a diagram Mermaid cannot draw shows its message', async (page) => {
    write('bad-diagram.md', 'Text.\n\n```mermaid\ngraph TD\n  A-->\n```\n');
    await openDocument(page, 'bad-diagram.md');
    const message = editor(page).locator('.diagram-error .diagram-message');
    await message.waitFor({ timeout: 20000 });
    assert.match(await message.innerText(), /line 2/);
    // Nothing of the failed drawing is left in the page.
    assert.equal(await page.evaluate(() => document.querySelector('body > svg, body > [id*="inkrove-diagram"]')), null);
    assert.equal(read('bad-diagram.md'), 'Text.\n\n```mermaid\ngraph TD\n  A-->\n```\n');
  });

  test('a formula typed between dollars becomes a formula; the file holds what was typed', async (page) => {
    write('typed-math.md', 'Start.\n');
    const loaded = [];
    page.on('request', (request) => loaded.push(new URL(request.url()).pathname));
    const drawingCode = (kind) => loaded.some((p) => p.includes(`/assets/${kind}-render-`));
    await openDocument(page, 'typed-math.md');
    await editor(page).getByText('Start.').click();
    // A document without formulas or diagrams loads neither KaTeX nor Mermaid.
    assert.equal(drawingCode('math'), false);
    await page.keyboard.press('End');
    await page.keyboard.type(' Area $\\pi r^2$ is $5', { delay: 15 });
    await editor(page).locator('.math-inline .katex').waitFor();
    await page.keyboard.press('Control+s');
    await waitSaved(page);
    assert.equal(read('typed-math.md'), 'Start. Area $\\pi r^2$ is $5\n');
    assert.equal(drawingCode('math'), true);
    assert.equal(drawingCode('diagram'), false);
  });
}
