/**
 * The formatting controls the rich view offers: one list for the toolbar,
 * the selection menu, the slash menu and the help panel, so that a control
 * has the same name, symbol and shortcut everywhere.
 */
import { controlKeys } from './keymap';

export type ControlId =
  | 'bold'
  | 'italic'
  | 'strike'
  | 'code'
  | 'link'
  | 'h1'
  | 'h2'
  | 'h3'
  | 'bullet'
  | 'ordered'
  | 'task'
  | 'quote'
  | 'codeBlock'
  | 'table'
  | 'rule'
  | 'image';

export interface Control {
  id: ControlId;
  /** The full name: the button's accessible name (it contains `symbol` where that is text) and the slash menu's entry. */
  name: string;
  /** What the button shows: text, or the name of a drawn icon (see `icons`). */
  symbol: string;
  /** The keys (from the keymap), as the tooltips write them; empty when there is none. */
  keys: string;
  /** Inline formats apply to a selection; blocks to the paragraph at the caret. */
  kind: 'inline' | 'block' | 'insert';
  /** Other words the slash menu matches. */
  aliases?: string;
}

export const controls: readonly Control[] = [
  { id: 'bold', name: 'Bold', symbol: 'B', keys: controlKeys('bold'), kind: 'inline' },
  { id: 'italic', name: 'Italic', symbol: 'I', keys: controlKeys('italic'), kind: 'inline' },
  { id: 'strike', name: 'Strikethrough', symbol: 'S', keys: controlKeys('strike'), kind: 'inline' },
  { id: 'code', name: 'Inline code', symbol: '‹›', keys: controlKeys('code'), kind: 'inline' },
  { id: 'link', name: 'Link', symbol: 'link', keys: controlKeys('link'), kind: 'inline' },
  { id: 'h1', name: 'H1 heading', symbol: 'H1', keys: controlKeys('h1'), kind: 'block', aliases: 'title heading 1' },
  { id: 'h2', name: 'H2 heading', symbol: 'H2', keys: controlKeys('h2'), kind: 'block', aliases: 'subtitle heading 2' },
  { id: 'h3', name: 'H3 heading', symbol: 'H3', keys: controlKeys('h3'), kind: 'block', aliases: 'heading 3' },
  { id: 'bullet', name: 'Bullet list', symbol: '•≡', keys: controlKeys('bullet'), kind: 'block', aliases: 'unordered' },
  { id: 'ordered', name: 'Numbered list', symbol: 'ordered', keys: controlKeys('ordered'), kind: 'block', aliases: 'ordered' },
  { id: 'task', name: 'Task list', symbol: '☑', keys: controlKeys('task'), kind: 'block', aliases: 'todo checkbox' },
  { id: 'quote', name: 'Quote', symbol: '❝', keys: controlKeys('quote'), kind: 'block', aliases: 'blockquote' },
  { id: 'codeBlock', name: 'Code block', symbol: '{ }', keys: controlKeys('codeBlock'), kind: 'block', aliases: 'fence pre' },
  { id: 'table', name: 'Table', symbol: '▦', keys: '', kind: 'insert', aliases: 'grid' },
  { id: 'rule', name: 'Horizontal rule', symbol: '―', keys: '', kind: 'insert', aliases: 'divider line hr' },
  { id: 'image', name: 'Image', symbol: 'image', keys: '', kind: 'insert', aliases: 'picture photo' },
];

/** The tooltip of a control: its name and, when it has one, its shortcut. */
export function tooltip(control: Control): string {
  return control.keys ? `${control.name} (${control.keys})` : control.name;
}

/** The slash menu's entries for what was typed after "/": words that start a name or an alias first, then any containing it. */
export function filterControls(query: string, list: readonly Control[] = controls): Control[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...list];
  const words = (c: Control) => `${c.name} ${c.aliases ?? ''} ${c.id}`.toLowerCase();
  const starts = list.filter((c) => words(c).split(/[\s()]+/).some((w) => w.startsWith(q)) || words(c).startsWith(q));
  const contains = list.filter((c) => !starts.includes(c) && words(c).includes(q));
  return [...starts, ...contains];
}

/** Icons drawn as SVG paths (24 × 24), for controls whose symbol would need an emoji font or read as a word. */
export const icons: Record<string, string> = {
  link: 'M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1.2 1.2M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1.2-1.2',
  image: 'M4 5h16v14H4zM4 16l5-5 4 4 2-2 5 5M15.5 9.5h.01',
  ordered: 'M10 6h10M10 12h10M10 18h10M4 5l1.5-1V9M3.5 15.5a1.5 1.5 0 1 1 2.5 1.1L3.5 19h3',
};
