/**
 * Syntax colouring for code blocks, loaded only when a document has a code
 * block that names its language: highlight.js's common languages through
 * lowlight, which returns a tree of classed spans instead of HTML.
 */
import { common, createLowlight } from 'lowlight';

const lowlight = createLowlight(common);

interface HastNode {
  type: string;
  value?: string;
  properties?: { className?: string[] };
  children?: HastNode[];
}

export interface Token {
  from: number;
  to: number;
  className: string;
}

/** The languages known, by name and alias. */
export function knownLanguage(language: string): string | null {
  const name = language.trim().toLowerCase();
  if (!name) return null;
  return lowlight.registered(name) ? name : null;
}

export function languageNames(): string[] {
  return lowlight.listLanguages();
}

/** The coloured stretches of `code` (offsets into it), or an empty list for a language not known. */
export function highlight(code: string, language: string): Token[] {
  const name = knownLanguage(language);
  if (!name) return [];
  const tokens: Token[] = [];
  let offset = 0;
  const walk = (node: HastNode, classes: string[]) => {
    if (node.type === 'text') {
      const length = node.value?.length ?? 0;
      if (classes.length && length) tokens.push({ from: offset, to: offset + length, className: classes.join(' ') });
      offset += length;
      return;
    }
    const own = node.properties?.className ?? [];
    for (const child of node.children ?? []) walk(child, own.length ? [...classes, ...own] : classes);
  };
  walk(lowlight.highlight(name, code) as HastNode, []);
  return tokens;
}
