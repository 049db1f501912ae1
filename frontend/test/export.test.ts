import { describe, expect, it } from 'vitest';
import { cleanContent, escapeHtml, exportHtml, htmlDocument } from '../src/lib/export';

describe('Export as HTML', () => {
  it('drops what only editing needs and keeps the content', async () => {
    const root = document.createElement('div');
    root.className = 'ProseMirror ProseMirror-focused';
    root.setAttribute('contenteditable', 'true');
    root.setAttribute('role', 'textbox');
    root.innerHTML =
      '<p>a <span class="find-hit current">hit</span> here<br class="ProseMirror-trailingBreak"></p>' +
      '<ul><li data-item-type="task" data-checked="true"><span class="task-state" contenteditable="false" role="checkbox">x</span><p>done</p></li></ul>' +
      '<pre data-language="js"><code><span class="hljs-keyword">const</span> x</code></pre>';
    const copy = cleanContent(root);
    expect(copy.outerHTML).toBe(
      '<div><p>a hit here</p><ul><li data-item-type="task" data-checked="true"><p>done</p></li></ul><pre data-language="js"><code><span class="hljs-keyword">const</span> x</code></pre></div>',
    );
    // The editor itself is untouched.
    expect(root.querySelector('.find-hit')).not.toBeNull();
    const html = await exportHtml('Notes <1>', root);
    expect(html).toMatch(/^<!doctype html>\n<html lang="en">/);
    expect(html).toContain('<title>Notes &lt;1&gt;</title>');
    expect(html).toContain('<article>\n<p>a hit here</p>');
    expect(html).not.toMatch(/<script|contenteditable/);
  });

  it('escapes the title', () => {
    expect(escapeHtml('a & "b" <c>')).toBe('a &amp; &quot;b&quot; &lt;c&gt;');
    expect(htmlDocument('x', '<p>y</p>')).toContain('<body>\n<p>y</p>\n</body>');
  });
});
