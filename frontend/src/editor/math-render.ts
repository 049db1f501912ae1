/**
 * Formulas drawn by KaTeX. This module, KaTeX and its style sheet and fonts
 * are loaded only when a document shows a formula.
 */
import katex from 'katex';
import 'katex/dist/katex.min.css';

export type Drawn = { html: string; error?: undefined } | { html?: undefined; error: string };

// The same formula is drawn once: a document repeats its symbols, and an
// edited block draws its formulas again.
const drawn = new Map<string, Drawn>();
const kept = 1000;

/** The formula's HTML, or KaTeX's message for a formula it cannot read. */
export function drawFormula(tex: string, display: boolean): Drawn {
  const key = (display ? 'D' : 'I') + tex;
  let result = drawn.get(key);
  if (result) return result;
  try {
    result = { html: katex.renderToString(tex, { displayMode: display, throwOnError: true, output: 'htmlAndMathml' }) };
  } catch (error) {
    result = { error: error instanceof Error ? error.message : String(error) };
  }
  if (drawn.size >= kept) drawn.delete(drawn.keys().next().value!);
  drawn.set(key, result);
  return result;
}

/** For export: MathML in place of each formula under `root` (browsers draw it without style sheet or fonts); KaTeX's message beside the source of one it cannot read. */
export function formulasAsMathMl(root: HTMLElement): void {
  for (const formula of root.querySelectorAll<HTMLElement>('[data-math][data-tex]')) {
    const tex = formula.dataset.tex ?? '';
    const display = formula.dataset.math === 'display';
    formula.removeAttribute('title');
    formula.classList.remove('math-pending');
    try {
      formula.innerHTML = katex.renderToString(tex, { displayMode: display, throwOnError: true, output: 'mathml' });
    } catch (error) {
      const source = document.createElement('code');
      source.textContent = display ? `$$${tex}$$` : `$${tex}$`;
      const message = document.createElement('span');
      message.className = 'math-message';
      message.textContent = error instanceof Error ? error.message : String(error);
      formula.classList.add('math-error');
      formula.replaceChildren(source, message);
    }
  }
}
