/**
 * Templates and daily notes. A document whose name begins with "template-"
 * is a template: a new document made from it gets its text with
 * "{{title}}", "{{date}}" (YYYY-MM-DD) and "{{time}}" (HH:mm, local time)
 * filled in. The daily note of a day is the document "YYYY-MM-DD.md", made
 * from "template-daily.md" when that exists.
 *
 *   fillTemplate("# {{title}}\n{{date}} {{time}}", { title: "Plan", now }) => "# Plan\n2027-01-04 09:05"
 */
export const templatePrefix = 'template-';
export const dailyTemplate = 'template-daily.md';

export function isTemplate(name: string): boolean {
  return name.startsWith(templatePrefix);
}

/** The templates among the documents, by name. */
export function templatesOf(files: readonly string[]): string[] {
  return files.filter(isTemplate).sort();
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The local date as YYYY-MM-DD. */
export function localDate(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** The local time as HH:mm. */
export function localTime(d: Date): string {
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The template's text with its placeholders filled ("{{ title }}" with spaces too); other braces stay as written. */
export function fillTemplate(text: string, values: { title: string; now: Date }): string {
  const fills: Record<string, string> = { title: values.title, date: localDate(values.now), time: localTime(values.now) };
  return text.replace(/\{\{\s*(title|date|time)\s*\}\}/g, (_all, key: string) => fills[key]);
}

const dailyPattern = /^(\d{4})-(\d{2})-(\d{2})\.md$/;

/** The daily note's name for a day. */
export function dailyName(d: Date): string {
  return `${localDate(d)}.md`;
}

/** The day a daily note's name stands for (local midnight), or null for any other name or an impossible date. */
export function dailyDate(name: string): Date | null {
  const m = dailyPattern.exec(name);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return localDate(d) === name.slice(0, 10) ? d : null;
}

/** The name of the daily note `days` after the one named (before, when negative). */
export function shiftDaily(name: string, days: number): string | null {
  const d = dailyDate(name);
  if (!d) return null;
  return dailyName(new Date(d.getFullYear(), d.getMonth(), d.getDate() + days));
}
