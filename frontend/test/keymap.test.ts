import { describe, expect, test } from 'vitest';
import { controls } from '../src/lib/controls';
import { helpLines, keysText, matchesKeys, shortcutOf } from '../src/lib/keymap';

const key = (k: string, over: Partial<KeyboardEvent> = {}) =>
  ({ key: k, code: /^[a-z]$/i.test(k) ? `Key${k.toUpperCase()}` : '', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...over }) as KeyboardEvent;

describe('keymap', () => {
  test.each<[string, KeyboardEvent, boolean]>([
    ['Mod-s', key('s', { ctrlKey: true }), true],
    ['Mod-s', key('s', { metaKey: true }), true],
    ['Mod-s', key('s'), false],
    ['Mod-s', key('S', { ctrlKey: true, shiftKey: true }), false],
    ['Mod-Shift-f', key('F', { ctrlKey: true, shiftKey: true }), true],
    ['Mod-Alt-n', { ...key('n', { metaKey: true, altKey: true }), key: '˜' } as KeyboardEvent, true],
    ['Mod-/', key('/', { ctrlKey: true }), true],
    ['Mod-e', key('e', { ctrlKey: true, altKey: true }), false],
    ['F1', key('F1'), true],
    ['Alt-F10', key('F10', { altKey: true }), true],
  ])('%s against %o', (keys, event, expected) => {
    expect(matchesKeys(keys, event)).toBe(expected);
  });

  test('the app handler finds its shortcuts, and Ctrl+K is the switcher outside the text', () => {
    expect(shortcutOf(key('o', { ctrlKey: true }), 'app')?.id).toBe('open');
    expect(shortcutOf(key('k', { ctrlKey: true }), 'app')?.id).toBe('open');
    expect(shortcutOf(key('f', { ctrlKey: true }), 'document')?.id).toBe('find');
    expect(shortcutOf(key('b', { ctrlKey: true }), 'app')).toBeNull();
  });

  test('tooltips and the help panel come from the keymap', () => {
    expect(keysText('Mod-Shift-x')).toBe('Ctrl/⌘+Shift+X');
    expect(controls.find((c) => c.id === 'code')?.keys).toBe('Ctrl/⌘+E');
    const lines = new Map(helpLines());
    expect(lines.get('Ctrl/⌘ + S')).toBe('Save now');
    expect(lines.get('Ctrl/⌘ + Alt + 1')).toBe('H1 heading');
    expect(lines.get('Ctrl/⌘ + E')).toMatch(/^Inline code/);
    expect(lines.get('F1')).toBe('This list');
  });
});
