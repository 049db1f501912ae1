/**
 * Formulas drawn by KaTeX. This module, KaTeX and its style sheet and fonts
 * are loaded only when a document shows a formula.
 */
import katex from 'katex';
// The page's copy declares KaTeX's fonts (a shadow tree cannot); each formula's
// shadow tree adopts the rules themselves.
import 'katex/dist/katex.min.css';
import katexRules from 'katex/dist/katex.min.css?inline';
import { mathSource } from '../lib/math-syntax';

export type Drawn = { html: string; error?: undefined } | { html?: undefined; error: string };

// The same formula is drawn once: a document repeats its symbols, and an
// edited block draws its formulas again.
const drawn = new Map<string, Drawn>();
const kept = 1000;

let sheets: CSSStyleSheet[] | null = null;

/**
 * The style sheets of a drawn formula's shadow tree. A formula is drawn in a
 * shadow tree of its own: the browser's work for every caret move and typed
 * character in an editable element grows with the boxes inside it, and a
 * drawn formula is dozens of them (with 50 formulas it doubled the time
 * per key); the boxes of a shadow tree are not counted.
 */
export function formulaSheets(): CSSStyleSheet[] {
  if (sheets) return sheets;
  const rules = new CSSStyleSheet();
  rules.replaceSync(katexRules.replace(/@font-face\s*{[^}]*}/g, ''));
  const own = new CSSStyleSheet();
  own.replaceSync('.katex-display { margin: 0.2em 0; } .katex { color: inherit; }');
  sheets = [rules, own];
  return sheets;
}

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
      fillMathError(formula, tex, display, error instanceof Error ? error.message : String(error));
    }
  }
}

/** Fills `into` with the source of a formula that cannot be drawn and KaTeX's `message` beside it. */
export function fillMathError(into: HTMLElement, tex: string, display: boolean, message: string): void {
  into.classList.add('math-error');
  const source = document.createElement('code');
  source.textContent = mathSource(tex, display);
  const note = document.createElement('span');
  note.className = 'math-message';
  note.textContent = message;
  into.replaceChildren(source, note);
}
