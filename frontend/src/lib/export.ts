/**
 * "Export as HTML": one self-contained file of the rendered document, with
 * its own small style sheet and images inlined where the browser may read
 * them (an image it may not read keeps its address).
 */

const exportStyle = `
body { max-width: 46em; margin: 2em auto; padding: 0 1em; font: 16px/1.6 system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif; color: #1d2330; background: #fff; }
h1, h2, h3 { line-height: 1.25; }
a { color: #2f4bc4; }
code, pre { font-family: ui-monospace, 'DejaVu Sans Mono', Menlo, monospace; font-size: 0.92em; }
code { background: #f1f3f5; padding: 1px 4px; border-radius: 4px; }
pre { background: #f1f3f5; padding: 12px 14px; border-radius: 6px; overflow-x: auto; }
pre code { background: none; padding: 0; }
blockquote { margin: 0.8em 0; padding-left: 14px; border-left: 3px solid #dde1e8; color: #4a5261; }
table { border-collapse: collapse; }
th, td { border: 1px solid #dde1e8; padding: 4px 10px; }
th { background: #f6f7f9; }
th p, td p { margin: 0; }
img { max-width: 100%; }
li[data-item-type='task'] { list-style: none; }
li[data-item-type='task']::before { content: '☐ '; margin-left: -1.3em; }
li[data-item-type='task'][data-checked='true']::before { content: '☑ '; }
hr { border: none; border-top: 2px solid #dde1e8; }
.math-display { display: block; text-align: center; margin: 0.4em 0; overflow-x: auto; }
.math-error code { background: #f1f3f5; }
.math-message { color: #c92a2a; font-size: 0.85em; margin-left: 0.5em; }
.diagram { text-align: center; margin: 0.8em 0; }
.diagram svg { max-width: 100%; height: auto; }
.hljs-keyword, .hljs-built_in, .hljs-selector-tag { color: #a626a4; }
.hljs-string, .hljs-attr, .hljs-regexp { color: #3c7a1e; }
.hljs-number, .hljs-literal { color: #b35c00; }
.hljs-comment { color: #636b78; font-style: italic; }
.hljs-title, .hljs-function { color: #2f4bc4; }
`;

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
}

/** The whole file around an already rendered body. */
export function htmlDocument(title: string, body: string): string {
  return `<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<meta name="viewport" content="width=device-width, initial-scale=1">\n<title>${escapeHtml(title)}</title>\n<style>${exportStyle}</style>\n</head>\n<body>\n${body}\n</body>\n</html>\n`;
}

/** A copy of the editor's content without what only editing needs (editing attributes, find marks, widgets). */
export function cleanContent(root: HTMLElement): HTMLElement {
  const copy = root.cloneNode(true) as HTMLElement;
  copy.querySelectorAll('[contenteditable="false"].task-state, .ProseMirror-widget, .ProseMirror-trailingBreak, .ProseMirror-separator').forEach((n) => n.remove());
  copy.querySelectorAll('.find-hit').forEach((n) => n.replaceWith(...n.childNodes));
  for (const el of [copy, ...copy.querySelectorAll<HTMLElement>('*')]) {
    for (const name of ['contenteditable', 'draggable', 'spellcheck', 'translate', 'role', 'aria-multiline', 'aria-label', 'tabindex']) el.removeAttribute(name);
    el.classList.remove('ProseMirror', 'ProseMirror-selectednode', 'ProseMirror-focused');
    if (el.classList.length === 0) el.removeAttribute('class');
  }
  return copy;
}

async function inlineImage(img: HTMLImageElement): Promise<void> {
  try {
    const reply = await fetch(img.src, { signal: AbortSignal.timeout(5000) });
    if (!reply.ok) return;
    const blob = await reply.blob();
    if (!blob.type.startsWith('image/')) return;
    img.src = await new Promise<string>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  } catch {
    // Another site's image without CORS, or offline: it keeps its address.
  }
}

/**
 * Formulas as MathML (the file carries neither KaTeX's style sheet nor its
 * fonts; browsers draw MathML themselves) and diagrams as their drawings,
 * with the code for either loaded only for a document that has them.
 */
async function drawnForExport(copy: HTMLElement): Promise<void> {
  if (copy.querySelector('[data-math]')) (await import('../editor/math-render')).formulasAsMathMl(copy);
  if (copy.querySelector('.diagram-block')) await (await import('../editor/diagram')).diagramsDrawn(copy);
}

export async function exportHtml(title: string, root: HTMLElement): Promise<string> {
  const copy = cleanContent(root);
  await Promise.all([...copy.querySelectorAll('img')].map(inlineImage));
  await drawnForExport(copy);
  return htmlDocument(title, `<article>\n${copy.innerHTML}\n</article>`);
}

/** Hands the text to the browser as a download named `fileName`. */
export function download(fileName: string, text: string, type = 'text/html') {
  const url = URL.createObjectURL(new Blob([text], { type: `${type};charset=utf-8` }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
