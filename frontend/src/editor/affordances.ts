/**
 * What the rich view adds around typing, as plugins: the keys of every
 * formatting control (from the keymap), the slash menu, find highlighting,
 * block decorations and the block handle, and the watcher that tells the
 * `Controls` (editor-controls.ts) of every change.
 */
import type { Ctx } from '@milkdown/kit/ctx';
import { $prose } from '@milkdown/kit/utils';
import { keymap } from '@milkdown/kit/prose/keymap';
import { Plugin, type Command } from '@milkdown/kit/prose/state';
import type { ControlId } from '../lib/controls';
import { richFormatKeys } from '../lib/keymap';
import { blockHandle, configureBlockHandle } from './block-handle';
import { codeTyping } from './code-typing';
import { decorationsPlugin } from './decorations-plugin';
import { controlsFor } from './editor-controls';
import { findPlugin } from './find-plugin';
import { slashPlugin } from './slash-menu';

export { Controls, controlsFor } from './editor-controls';

const run = (id: ControlId): Command => (_state, _dispatch, view) => (view ? controlsFor(view).run(id) : false);

/**
 * The formatting controls' keys, from the keymap (before the presets' own
 * bindings, which they replace: Mod-e there does nothing without a selection).
 */
const shortcutKeys = $prose(() =>
  keymap(
    Object.fromEntries(
      richFormatKeys().map(([keys, id]): [string, Command] => [
        keys,
        id === 'link'
          ? (state, _dispatch, view) => {
              if (!view || state.selection.$from.parent.type.spec.code) return false;
              controlsFor(view).request({ kind: 'link' });
              return true;
            }
          : run(id),
      ]),
    ),
  ),
);

/** Tells the controls about every change, and gives the slash menu its keys. */
const watcher = $prose(
  () =>
    new Plugin({
      props: {
        handleKeyDown: (view, event) => controlsFor(view).slashKey(event),
        handleDOMEvents: {
          focus: (view) => {
            controlsFor(view).notify();
            return false;
          },
          blur: (view) => {
            controlsFor(view).notify();
            return false;
          },
        },
      },
      view: (view) => {
        const controls = controlsFor(view);
        return { update: () => controls.changed() };
      },
    }),
);

/** The plugins the editor installs (before the presets' own keys, so these come first). */
export const affordancePlugins = [watcher, shortcutKeys, codeTyping, slashPlugin, findPlugin, decorationsPlugin, ...blockHandle];

/** Settings the plugins above need in the editor's context. */
export function configureAffordances(ctx: Ctx) {
  configureBlockHandle(ctx);
}
