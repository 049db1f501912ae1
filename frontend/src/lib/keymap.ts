/**
 * Every keyboard shortcut of the editor in one list: the app's, the open
 * document's, the rich view's and the browser's own that the help panel
 * mentions. The handlers look their keys up here, the help panel and the
 * controls' tooltips are made from it, so a key is written down once.
 *
 * Keys are written as ProseMirror writes them: "Mod" is Ctrl (⌘ on a Mac),
 * then "Shift", "Alt" and the key, joined by "-" ("Mod-Shift-f").
 */
import type { ControlId } from './controls';

export type Scope =
  /** Anywhere in the app (the window's handler). */
  | 'app'
  /** While a document is open, in either view. */
  | 'document'
  /** In the rich view's text (the editor's keymap). */
  | 'rich'
  /** Shown in the help panel; handled by the browser or a component of its own. */
  | 'other';

export type ShortcutId =
  | 'save'
  | 'open'
  | 'search'
  | 'toggleView'
  | 'new'
  | 'daily'
  | 'help'
  | 'find'
  | 'replace'
  | 'toolbar'
  | 'openLink'
  | 'toggleTask'
  | 'format'
  | 'slash'
  | 'cells'
  | 'followLink'
  | 'undo'
  | 'print'
  | 'close';

export interface Shortcut {
  id: ShortcutId;
  /** The keys (several: any of them; the first is the one shown in tooltips). */
  keys: readonly string[];
  /** What the help panel says; a formatting control's name for `control`. */
  what: string;
  scope: Scope;
  /** The formatting control the keys run. */
  control?: ControlId;
  /** Written in the help panel instead of the keys (a key with a mouse click, pairs of keys). */
  shown?: string;
}

const format = (control: ControlId, keys: string, what: string): Shortcut => ({ id: 'format', keys: [keys], what, scope: 'rich', control });

export const shortcuts: readonly Shortcut[] = [
  { id: 'save', keys: ['Mod-s'], what: 'Save now', scope: 'app' },
  { id: 'open', keys: ['Mod-o', 'Mod-k'], what: 'Open a document by name (also Ctrl/⌘ + K outside the document text)', scope: 'app', shown: 'Ctrl/⌘ + O' },
  { id: 'search', keys: ['Mod-Shift-f'], what: 'Search in all documents', scope: 'app' },
  { id: 'find', keys: ['Mod-f'], what: 'Find / replace in this document', scope: 'document', shown: 'Ctrl/⌘ + F / H' },
  { id: 'replace', keys: ['Mod-h'], what: 'Replace in this document', scope: 'document', shown: '' },
  { id: 'toggleView', keys: ['Mod-/'], what: 'Switch between rich text and Markdown source', scope: 'app' },
  { id: 'new', keys: ['Mod-Alt-n'], what: 'New document', scope: 'app' },
  { id: 'daily', keys: ['Mod-Alt-d'], what: "Today's daily note", scope: 'app' },
  format('bold', 'Mod-b', 'Bold'),
  format('italic', 'Mod-i', 'Italic'),
  format('strike', 'Mod-Shift-x', 'Strikethrough'),
  format('code', 'Mod-e', 'Inline code (with nothing selected: for what is typed next)'),
  format('link', 'Mod-k', 'Link (in the document text, with a selection or at the cursor)'),
  format('h1', 'Mod-Alt-1', 'H1 heading'),
  format('h2', 'Mod-Alt-2', 'H2 heading'),
  format('h3', 'Mod-Alt-3', 'H3 heading'),
  format('bullet', 'Mod-Shift-8', 'Bullet list'),
  format('ordered', 'Mod-Shift-7', 'Numbered list'),
  format('task', 'Mod-Shift-9', 'Task list'),
  format('quote', 'Mod-Shift-b', 'Quote'),
  format('codeBlock', 'Mod-Alt-c', 'Code block'),
  { id: 'slash', keys: ['/'], what: 'At the start of an empty line: insert a block (heading, list, table, …)', scope: 'other' },
  { id: 'cells', keys: ['Tab', 'Shift-Tab'], what: 'Next / previous table cell', scope: 'other', shown: 'Tab / Shift + Tab' },
  { id: 'openLink', keys: ['Mod-Enter'], what: 'Open the link at the cursor, or tick or untick the task there', scope: 'document' },
  { id: 'toggleTask', keys: ['Mod-Enter'], what: '', scope: 'rich', shown: '' },
  { id: 'followLink', keys: [], what: 'Follow a link', scope: 'other', shown: 'Ctrl/⌘ + click' },
  { id: 'toolbar', keys: ['Alt-F10'], what: 'Move to the formatting toolbar (arrow keys move in it)', scope: 'document' },
  { id: 'undo', keys: ['Mod-z', 'Mod-Shift-z'], what: 'Undo / redo', scope: 'other', shown: 'Ctrl/⌘ + Z / Shift + Z' },
  { id: 'print', keys: ['Mod-p'], what: 'Print the document', scope: 'other' },
  { id: 'help', keys: ['F1'], what: 'This list', scope: 'app' },
  { id: 'close', keys: ['Escape'], what: 'Close a dialog, menu or the find bar', scope: 'other', shown: 'Esc' },
];

/** Keys as people read them: "Ctrl/⌘+Shift+X" (with `gap`, "Ctrl/⌘ + Shift + X"). */
export function keysText(keys: string, gap = ''): string {
  const parts = keys === '-' ? ['-'] : keys.split(/-(?!$)/);
  const shown = parts.map((p) => (p === 'Mod' ? 'Ctrl/⌘' : p.length === 1 ? p.toUpperCase() : p));
  return shown.join(gap ? ` ${gap} ` : '+');
}

/** The keys of a formatting control, as its tooltip shows them ('' when it has none). */
export function controlKeys(control: ControlId): string {
  const found = shortcuts.find((s) => s.control === control);
  return found ? keysText(found.keys[0]) : '';
}

/** The lines of the help panel: the keys and what they do. */
export function helpLines(): Array<[string, string]> {
  return shortcuts.filter((s) => s.shown !== '').map((s) => [s.shown ?? keysText(s.keys[0], '+'), s.what]);
}

/** True when the key event is `keys` (Mod is Ctrl or ⌘; no other modifier may be held). */
export function matchesKeys(keys: string, event: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>): boolean {
  const parts = keys.split(/-(?!$)/);
  const key = parts[parts.length - 1];
  const want = new Set(parts.slice(0, -1));
  const mod = event.ctrlKey || event.metaKey;
  if (want.has('Mod') !== mod || want.has('Alt') !== event.altKey) return false;
  // "/" and "?" share a key: Shift only counts where it is written or the key is a letter or F-key.
  if (want.has('Shift') !== event.shiftKey && (/^[a-z0-9]$/i.test(key) || key.length > 1)) return false;
  if (event.key.toLowerCase() === key.toLowerCase()) return true;
  // With Alt, a Mac types another character: the physical key decides.
  return /^[a-z]$/i.test(key) && event.code === `Key${key.toUpperCase()}`;
}

/** The shortcut of `scope` that the key event is, if any. */
export function shortcutOf(event: KeyboardEvent, scope: Scope): Shortcut | null {
  for (const s of shortcuts) if (s.scope === scope && s.keys.some((k) => matchesKeys(k, event))) return s;
  return null;
}

/** The rich view's bindings of formatting keys, for its keymap plugin: key → control. */
export function richFormatKeys(): Array<[string, ControlId]> {
  return shortcuts.filter((s) => s.scope === 'rich' && s.control).map((s) => [s.keys[0], s.control!]);
}
