// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { revealInSource } from '../src/lib/reveal';

describe('revealInSource', () => {
  const textarea = (value: string, caret: number) => {
    const el = document.createElement('textarea');
    document.body.append(el);
    el.value = value;
    el.setSelectionRange(caret, caret);
    return el;
  };

  test('selects the first word of the query on the hit line', () => {
    const el = textarea('alpha\nbeta kernel gamma\nkernel\n', 0);
    revealInSource(el, 2, 'kern');
    expect([el.selectionStart, el.selectionEnd]).toEqual([11, 17]);
  });

  test('a line past the end of the text (it changed since it was indexed) leaves the selection alone', () => {
    const el = textarea('kernel one\nkernel two', 3);
    revealInSource(el, 4, 'kernel');
    expect([el.selectionStart, el.selectionEnd]).toEqual([3, 3]);
  });
});
