import { describe, expect, test } from 'vitest';
import { decidePoll, decideSave } from '../src/lib/conflict';

describe('save decision', () => {
  const cases = [
    { what: 'server unchanged since load', base: 'v1', server: 'v1', mine: 'v2', kind: 'write' },
    { what: 'changed elsewhere', base: 'v1', server: 'other', mine: 'v2', kind: 'conflict', theirs: 'other' },
    { what: 'deleted elsewhere', base: 'v1', server: null, mine: 'v2', kind: 'conflict', theirs: null },
    { what: 'elsewhere saved exactly my text', base: 'v1', server: 'v2', mine: 'v2', kind: 'in-sync' },
    { what: 'new document, still absent', base: null, server: null, mine: 'v2', kind: 'write' },
    { what: 'new document, created elsewhere meanwhile', base: null, server: 'x', mine: 'v2', kind: 'conflict', theirs: 'x' },
    { what: 'emptied elsewhere', base: 'v1', server: '', mine: 'v2', kind: 'conflict', theirs: '' },
  ] as const;
  test.each(cases)('$what', (c) => {
    const decision = decideSave(c.base, c.server, c.mine);
    expect(decision.kind).toBe(c.kind);
    if (decision.kind === 'conflict') expect(decision.theirs).toBe('theirs' in c ? c.theirs : undefined);
  });
});

describe('poll decision', () => {
  test('unchanged, changed and deleted', () => {
    expect(decidePoll('a', 'a')).toEqual({ kind: 'none' });
    expect(decidePoll('a', 'b')).toEqual({ kind: 'reload', theirs: 'b' });
    expect(decidePoll('a', null)).toEqual({ kind: 'missing' });
  });
});
