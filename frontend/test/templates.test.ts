import { describe, expect, test } from 'vitest';
import { dailyDate, dailyName, fillTemplate, shiftDaily, templatesOf } from '../src/lib/templates';

const now = new Date(2027, 0, 4, 9, 5);

describe('template filling', () => {
  test.each([
    ['every placeholder', '# {{title}}\n{{date}} {{time}}\n', '# Plan\n2027-01-04 09:05\n'],
    ['with spaces inside the braces, more than once', '{{ title }} / {{title}}', 'Plan / Plan'],
    ['other braces stay as written', '{{name}} {title} {{{date}}}', '{{name}} {title} {2027-01-04}'],
    ['a text without placeholders is unchanged', 'plain\r\ntext', 'plain\r\ntext'],
    ['a title holding "$&" is put in literally', 'T: {{title}}', 'T: a $& b'],
  ])('%s', (_what, text, expected) => {
    const title = expected.includes('$&') ? 'a $& b' : 'Plan';
    expect(fillTemplate(text, { title, now })).toBe(expected);
  });

  test('templates are the documents named template-*', () => {
    expect(templatesOf(['b.md', 'template-z.md', 'my-template-x.md', 'template-daily.md'])).toEqual(['template-daily.md', 'template-z.md']);
  });
});

describe('daily notes', () => {
  test.each([
    ['today', dailyName(now), '2027-01-04.md'],
    ['the day before, across a year', shiftDaily('2027-01-01.md', -1), '2026-12-31.md'],
    ['the day after, across a leap day', shiftDaily('2028-02-28.md', 1), '2028-02-29.md'],
    ['not a daily note', shiftDaily('notes.md', 1), null],
    ['an impossible date', shiftDaily('2027-02-30.md', 1), null],
  ])('%s', (_what, got, expected) => {
    expect(got).toBe(expected);
  });

  test('the date of a daily note is its local midnight', () => {
    expect(dailyDate('2027-01-04.md')?.getTime()).toBe(new Date(2027, 0, 4).getTime());
    expect(dailyDate('2027-1-4.md')).toBeNull();
  });
});
