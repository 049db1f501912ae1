/**
 * Document names as the editor uses them: always the full file name ending
 * in ".md" (lower case, compared byte for byte, as the server does), so that every API call addresses exactly the file on disk.
 */
export const extension = '.md';

/** Turns what the user typed into a document name, or returns an error text. */
export function documentName(input: string): { name: string } | { error: string } {
  const trimmed = input.trim();
  if (trimmed === '') return { error: 'Enter a name.' };
  if (trimmed.includes('/') || trimmed.includes('\\')) return { error: 'A name cannot contain "/" or "\\".' };
  if (trimmed.includes('\0')) return { error: 'A name cannot contain a NUL character.' };
  const name = trimmed.endsWith(extension) ? trimmed : trimmed + extension;
  if (name.startsWith('.')) return { error: 'A name cannot start with ".".' };
  return { name };
}

/** The name shown to the user: without the ".md" extension. */
export function displayName(name: string): string {
  return name.endsWith(extension) ? name.slice(0, -extension.length) : name;
}

/** A name like "notes (copy).md", "notes (copy 2).md" that is not in `taken`. */
export function copyName(name: string, taken: ReadonlySet<string>): string {
  const base = displayName(name);
  for (let n = 1; ; n++) {
    const candidate = `${base} (copy${n === 1 ? '' : ' ' + n})${extension}`;
    if (!taken.has(candidate)) return candidate;
  }
}

/**
 * The document name in the URL fragment ("#/notes.md"), or null. A name typed
 * without the extension ("#/notes") means the document "notes.md".
 */
export function nameFromHash(hash: string): string | null {
  if (!hash.startsWith('#/') || hash.length <= 2) return null;
  let name: string;
  try {
    name = decodeURIComponent(hash.slice(2));
  } catch {
    // Typed into the address bar, "#/100%.md" keeps its bare "%": take the text as it is.
    name = hash.slice(2);
  }
  return name.endsWith(extension) ? name : name + extension;
}

export function hashForName(name: string): string {
  return '#/' + encodeURIComponent(name);
}

/**
 * Where a link in a document leads: another document (a relative link to a
 * ".md" file, or this editor's own "#/name.md"), an address for a new tab,
 * or null for a scheme that could run script here (javascript:, data: …):
 * only http, https and mailto addresses and relative ones are opened.
 *
 *   linkTarget("other notes.md") => { document: "other notes.md" }
 *   linkTarget("https://example.com") => { url: "https://example.com" }
 */
export function linkTarget(href: string): { document: string } | { url: string } | null {
  if (href.startsWith('#/')) {
    const name = nameFromHash(href);
    if (name) return { document: name };
  }
  const scheme = /^\s*[a-z][a-z0-9+.-]*:/i.exec(href)?.[0].trim().toLowerCase() ?? null;
  if (scheme !== null && !['http:', 'https:', 'mailto:'].includes(scheme)) return null;
  const path = href.replace(/[?#].*$/, '');
  if (scheme === null && !path.startsWith('/') && path.endsWith(extension) && !path.includes('/')) {
    try {
      return { document: decodeURIComponent(path) };
    } catch {
      return { document: path };
    }
  }
  return { url: href };
}
