/**
 * How a block was written, read from its source, so that a block written anew
 * keeps it: the bullet character, the ordered list's delimiter and whether
 * its numbers count up, setext headings, the fence characters and their
 * length, indented code, the thematic break's characters, and a table's
 * delimiter row and unchanged rows.
 *
 *   styleOf("* a\n* b")          => { bullet: '*' }
 *   restyle("```\nx\n```", "~~~~\ny\n~~~~", …) => "~~~~\nx\n~~~~"
 */
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import type { Options } from 'mdast-util-to-markdown';

/** Writer options that keep the style of `source`, the Markdown of a block of type `type`. */
export function styleOf(source: string, type: string): Options {
  const style: Options = {};
  const first = /^[ \t]*(?:> ?)*[ \t]*(\S+)/.exec(source)?.[1] ?? '';
  if (type === 'bullet_list' && /^[*+-]$/.test(first)) {
    style.bullet = first as '*' | '+' | '-';
    style.bulletOther = first === '-' ? '*' : '-';
  }
  if (type === 'ordered_list') {
    const numbers = [...source.matchAll(/^[ \t]{0,3}(\d{1,9})([.)])[ \t]/gm)];
    if (numbers.length) style.bulletOrdered = numbers[0][2] as '.' | ')';
    if (numbers.length > 1 && Number(numbers[1][1]) !== Number(numbers[0][1]) + 1) style.incrementListMarker = false;
  }
  if (type === 'heading' && /\r?\n[ \t]{0,3}(?:=+|-+)[ \t]*$/.test(source)) style.setext = true;
  if (type === 'code_block') {
    if (!/^[ \t]{0,3}(?:`{3,}|~{3,})/.test(source)) style.fences = false;
    else if (source.trimStart().startsWith('~')) style.fence = '~';
  }
  if (type === 'hr') {
    const rule = /^[ \t]*([-*_])/.exec(source)?.[1];
    if (rule) {
      style.rule = rule as '-' | '*' | '_';
      style.ruleRepetition = Math.max(3, (source.match(new RegExp(`\\${rule}`, 'g')) ?? []).length);
      style.ruleSpaces = /[-*_][ \t]+[-*_]/.test(source);
    }
  }
  return style;
}

/**
 * Fixes what the writer's options cannot say: the fence's length, a table's
 * kept rows, two-space hard breaks, and reference links (the editor knows
 * only their address, so the writer writes them inline); `definitions` are
 * the sources of the document's link reference definitions.
 */
export function restyle(written: string, source: string, oldNode: ProseNode, newNode: ProseNode, definitions: readonly string[] = []): string {
  return keepLinkForms(restyleBlock(written, source, oldNode, newNode), source, definitions);
}

function restyleBlock(written: string, source: string, oldNode: ProseNode, newNode: ProseNode): string {
  if (newNode.type.name === 'code_block') {
    const fence = /^[ \t]{0,3}(`{3,}|~{3,})/.exec(source)?.[1];
    const lines = written.split('\n');
    const open = /^(`{3,}|~{3,})/.exec(lines[0])?.[1];
    const last = lines.length - 1;
    if (fence && open && fence[0] === open[0] && fence.length > open.length && !newNode.textContent.includes(fence) && lines[last] === open) {
      lines[0] = fence + lines[0].slice(open.length);
      lines[last] = fence;
      return lines.join('\n');
    }
    return written;
  }
  if (newNode.type.name === 'table' && oldNode.type.name === 'table') return keepTableRows(written, source, oldNode, newNode);
  // Hard line breaks written as two trailing spaces stay so (the writer uses a backslash).
  if (/ {2,}\r?\n/.test(source) && !/\\\r?\n/.test(source) && !/```|~~~|^ {4}/m.test(written)) return written.replace(/\\\n/g, '  \n');
  return written;
}

/**
 * A table written anew keeps the source line of each row that did not change
 * and its delimiter row, while the columns and their alignment are the same:
 * rows need not line up for the table to read the same.
 */
function keepTableRows(written: string, source: string, oldNode: ProseNode, newNode: ProseNode): string {
  const oldLines = source.split(/\r?\n/);
  const newLines = written.split('\n');
  // Line 0 is the header row, line 1 the delimiter row, then one line per body row.
  if (oldLines.length !== oldNode.childCount + 1 || newLines.length !== newNode.childCount + 1) return written;
  const alignments = (table: ProseNode) => {
    const row = table.firstChild;
    const out: string[] = [];
    row?.forEach((cell) => out.push(String(cell.attrs.alignment ?? '')));
    return out.join(',');
  };
  if (alignments(oldNode) !== alignments(newNode)) return written;
  const oldRows = new Map<ProseNode, number>();
  oldNode.forEach((row, _offset, i) => oldRows.set(row, i));
  const lineOfRow = (i: number) => (i === 0 ? 0 : i + 1);
  const out = newLines.slice();
  out[1] = oldLines[1];
  newNode.forEach((row, _offset, i) => {
    let match = oldRows.get(row);
    if (match === undefined && i < oldNode.childCount && oldNode.child(i).eq(row)) match = i;
    if (match !== undefined) out[lineOfRow(i)] = oldLines[lineOfRow(match)];
    else out[lineOfRow(i)] = padLike(out[lineOfRow(i)], oldLines[1]) ?? out[lineOfRow(i)];
  });
  return out.join('\n');
}

/** The cells of a table row, split at the pipes that are not escaped or in code. */
function cellsOf(line: string): string[] | null {
  const trimmed = line.trim();
  if (!trimmed.startsWith('|') || !trimmed.endsWith('|') || trimmed.includes('`')) return null;
  return trimmed
    .slice(1, -1)
    .split(/(?<!\\)\|/)
    .map((cell) => cell.trim());
}

/**
 * A written row padded to the widths of the delimiter row `delimiter`
 * ("|------|:---:|"), aligned as it says; null when a cell does not fit.
 */
function padLike(row: string, delimiter: string): string | null {
  const cells = cellsOf(row);
  const columns = cellsOf(delimiter);
  if (!cells || !columns || cells.length !== columns.length) return null;
  const raw = delimiter.trim().slice(1, -1).split('|');
  const out: string[] = [];
  for (let i = 0; i < cells.length; i++) {
    const width = raw[i].length;
    const cell = cells[i];
    const room = width - 2 - cell.length;
    if (room < 0) return null;
    const spec = columns[i];
    if (spec.endsWith(':') && !spec.startsWith(':')) out.push(' ' + ' '.repeat(room) + cell + ' ');
    else if (spec.endsWith(':')) out.push(' ' + ' '.repeat(Math.floor(room / 2)) + cell + ' '.repeat(room - Math.floor(room / 2)) + ' ');
    else out.push(' ' + cell + ' '.repeat(room) + ' ');
  }
  return '|' + out.join('|') + '|';
}

/** Labels match case-insensitively, with runs of white space as one space. */
const normalLabel = (label: string) => label.trim().replace(/\s+/g, ' ').toLowerCase();

/**
 * Inline links that the old source wrote as reference links ("[text][ref]",
 * "[text][]", "[text]") to a definition with the same address and title are
 * written as they were.
 */
export function keepLinkForms(written: string, source: string, definitions: readonly string[]): string {
  return keepReferenceLinks(keepBareAddresses(written, source), source, definitions);
}

/**
 * Addresses that the old source wrote bare ("https://…", "www.…"), which the
 * writer puts in angle brackets or writes as a link, are written bare again.
 */
function keepBareAddresses(written: string, source: string): string {
  const bare = (address: string) => {
    for (let at = source.indexOf(address); at >= 0; at = source.indexOf(address, at + 1)) if (source[at - 1] !== '<' && source[at - 1] !== '(' && source[at - 1] !== '[') return true;
    return false;
  };
  return written
    .replace(/<((?:https?:\/\/|mailto:)[^\s<>]+|[^\s<>@:]+@[^\s<>]+)>/g, (link, address: string) => (bare(address.replace(/^mailto:/, '')) ? address.replace(/^mailto:/, '') : link))
    .replace(/\[((?:www\.|https?:\/\/)[^\s[\]()]+)\]\(((?:https?:\/\/)?[^\s()]+)\)/g, (link, text: string, url: string) => (url.endsWith(text) && bare(text) ? text : link));
}

function keepReferenceLinks(written: string, source: string, definitions: readonly string[]): string {
  if (definitions.length === 0 || !written.includes('](')) return written;
  const targets = new Map<string, string>();
  for (const definition of definitions) {
    const m = /^ {0,3}\[((?:[^\]\\]|\\.)+)\]:[ \t]*\n?[ \t]*<?([^\s>]*)>?(?:[ \t\n]+(?:"([^"]*)"|'([^']*)'|\(([^)]*)\)))?[ \t]*$/.exec(definition);
    if (!m) continue;
    const label = normalLabel(m[1]);
    if (!targets.has(label)) targets.set(label, `${m[2]}\u0000${m[3] ?? m[4] ?? m[5] ?? ''}`);
  }
  // How the old source referred to each address with each text.
  const references = new Map<string, string>();
  for (const m of source.matchAll(/\[([^\[\]\n]+)\](?:\[([^\[\]\n]*)\])?(?![(:[])/g)) {
    const target = targets.get(normalLabel(m[2] ? m[2] : m[1]));
    if (target !== undefined) references.set(`${m[1]}\u0000${target}`, m[0]);
  }
  if (references.size === 0) return written;
  return written.replace(/\[([^\[\]\n]+)\]\(<?([^\s()<>]*)>?(?: "([^"]*)")?\)/g, (link, text: string, url: string, title?: string) => references.get(`${text}\u0000${url}\u0000${title ?? ''}`) ?? link);
}
