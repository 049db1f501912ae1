/**
 * The handle left of the block under the pointer (Milkdown's block plugin):
 * "+" adds a paragraph below it with the slash menu open, and the grip drags
 * the block elsewhere. It is a pointer shortcut only; the keyboard has the
 * slash menu and the toolbar, so the handle is hidden from assistive
 * technology.
 */
import { editorViewCtx } from '@milkdown/kit/core';
import type { Ctx } from '@milkdown/kit/ctx';
import { block, BlockProvider } from '@milkdown/kit/plugin/block';
import { TextSelection } from '@milkdown/kit/prose/state';

export const blockHandle = block;

export function configureBlockHandle(ctx: Ctx) {
  ctx.set(block.key, {
    view: () => {
      const content = document.createElement('div');
      content.className = 'block-handle';
      content.setAttribute('aria-hidden', 'true');
      const add = document.createElement('div');
      add.className = 'block-add';
      add.textContent = '+';
      add.title = 'Add a block below';
      const grip = document.createElement('div');
      grip.className = 'block-grip';
      grip.textContent = '⠿';
      grip.title = 'Drag to move the block';
      content.append(add, grip);
      const provider = new BlockProvider({ ctx, content, getOffset: () => 10 });
      add.addEventListener('mousedown', (event) => {
        event.preventDefault();
        event.stopPropagation();
        const active = provider.active;
        if (!active) return;
        const view = ctx.get(editorViewCtx);
        const { schema } = view.state;
        const at = active.$pos.pos + active.node.nodeSize;
        const tr = view.state.tr.insert(at, schema.nodes.paragraph.create(null, schema.text('/')));
        view.dispatch(tr.setSelection(TextSelection.create(tr.doc, at + 2)).scrollIntoView());
        view.focus();
      });
      return { update: provider.update, destroy: provider.destroy };
    },
  });
}
