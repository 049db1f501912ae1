// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { exportHtml } from '../src/lib/export';
import { load } from './editor-harness';

test('export writes formulas as MathML, with KaTeX message for one it cannot read', async () => {
  const editor = await load('Euler $e^{i\\pi}$ and\n\n$$\n\\frac{1}{2}\n$$\n\nbad $\\frac{1}{$ here\n');
  const html = await exportHtml('math', editor.view.dom);
  expect(html.match(/<math\b/g)?.length).toBe(2);
  expect(html).toContain('<mi>π</mi>');
  expect(html).toMatch(/<math[^>]*display="block"/);
  expect(html).toContain('KaTeX parse error');
  expect(html).not.toMatch(/class="katex-html"|contenteditable|role=/);
});
