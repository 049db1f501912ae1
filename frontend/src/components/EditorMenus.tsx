import { useEffect, useId, useRef, useState } from 'react';
import type { Controls } from '../editor/markdown-editor';
import { controls as allControls } from '../lib/controls';
import { hashForName, linkTarget } from '../lib/names';
import { FormatButtons, Symbol, toolbarKeys } from './Toolbar';

type Rect = { left: number; top: number; bottom: number };

/** Fixed-position style above `rect` (below it when there is no room above). */
function place(rect: Rect, height: number): React.CSSProperties {
  const top = rect.top - height - 8 < 8 ? rect.bottom + 8 : rect.top - height - 8;
  return { position: 'fixed', left: Math.max(8, Math.min(rect.left, window.innerWidth - 320)), top };
}

const selectionList = allControls.filter((c) => c.kind === 'inline' || ['h1', 'h2', 'h3', 'quote'].includes(c.id));

/** The menu over a text selection: the inline formats, headings and quote. */
export function SelectionMenu({ controls, pointerDown }: { controls: Controls; pointerDown: boolean }) {
  const rect = controls.selectionRect();
  const menu = useRef<HTMLDivElement>(null);
  const focusedInside = menu.current?.contains(document.activeElement) ?? false;
  if (!rect || pointerDown || !(controls.focused() || focusedInside) || controls.state.selection.$from.parent.type.spec.code) return null;
  return (
    <div ref={menu} className="floating selection-menu" role="toolbar" aria-label="Format selection" style={place(rect, 38)} onKeyDown={toolbarKeys}>
      <FormatButtons controls={controls} list={selectionList} active={controls.active()} disabled={controls.disabled()} tabbable={false} />
    </div>
  );
}

/** The slash menu: the blocks that match what was typed after "/"; the keys are the editor's. */
export function SlashMenu({ controls }: { controls: Controls }) {
  const slash = controls.focused() ? controls.slash() : null;
  const id = useId();
  const listId = `${id}-slash`;
  // The editor keeps the focus; it points at the active entry for assistive technology.
  useEffect(() => {
    const dom = controls.view.dom;
    if (slash) {
      dom.setAttribute('aria-controls', listId);
      dom.setAttribute('aria-activedescendant', `${listId}-${slash.index}`);
    } else {
      dom.removeAttribute('aria-controls');
      dom.removeAttribute('aria-activedescendant');
    }
  });
  useEffect(() => {
    if (slash) document.getElementById(`${listId}-${slash.index}`)?.scrollIntoView({ block: 'nearest' });
  }, [slash?.index, slash, listId]);
  if (!slash) return null;
  return (
    <div className="floating slash-menu" style={{ position: 'fixed', left: slash.at.left, top: slash.at.bottom + 6 }}>
      <ul id={listId} role="listbox" aria-label="Insert a block">
        {slash.items.map((item, i) => (
          <li
            key={item.id}
            id={`${listId}-${i}`}
            role="option"
            aria-selected={i === slash.index}
            className={i === slash.index ? 'active' : undefined}
            onMouseDown={(e) => {
              e.preventDefault();
              controls.chooseSlash(i);
            }}
          >
            <span className="slash-symbol">
              <Symbol control={item} />
            </span>
            <span className="slash-name">{item.name}</span>
            {item.keys && <span className="slash-keys">{item.keys}</span>}
          </li>
        ))}
      </ul>
      <p className="slash-hint">↑↓ to choose, Enter to insert, Esc to close</p>
    </div>
  );
}

/** Where a link leads, for the popover's "Open" (null for an address that could run script). */
function openTarget(href: string): { href: string; external: boolean } | null {
  const target = linkTarget(href);
  if (!target) return null;
  return 'document' in target ? { href: hashForName(target.document), external: false } : { href: target.url, external: true };
}

/** Opens a link as the popover's "Open" does: a document here, an address in a new tab. */
export function openLink(href: string) {
  const target = openTarget(href);
  if (!target) return;
  if (target.external) window.open(target.href, '_blank', 'noopener,noreferrer');
  else window.location.hash = target.href;
}

/** At a link: its address with open, edit and remove. */
export function LinkPopover({ controls, onEdit }: { controls: Controls; onEdit(): void }) {
  const link = controls.link();
  const box = useRef<HTMLDivElement>(null);
  const inside = box.current?.contains(document.activeElement) ?? false;
  if (!link || !(controls.focused() || inside)) return null;
  const target = openTarget(link.href);
  const at = controls.coords(link.from);
  return (
    <div ref={box} className="floating link-popover" role="group" aria-label="Link" style={{ position: 'fixed', left: at.left, top: at.bottom + 6 }}>
      <span className="link-address" title={link.href}>
        {link.href}
      </span>
      {target && (
        <a className="button" href={target.href} target={target.external ? '_blank' : undefined} rel={target.external ? 'noopener noreferrer' : undefined} title={target.external ? 'Open in a new tab (Ctrl/⌘+Enter)' : 'Open the document (Ctrl/⌘+Enter)'}>
          Open
        </a>
      )}
      {!link.wiki && (
        <>
          <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={onEdit} title="Edit the link (Ctrl/⌘+K)">
            Edit
          </button>
          <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => controls.removeLink()}>
            Remove
          </button>
        </>
      )}
    </div>
  );
}

/** The form that makes or changes a link: its text (for a new one at the caret) and address. */
export function LinkEditor({ controls, onClose }: { controls: Controls; onClose(): void }) {
  const existing = controls.link();
  const selected = controls.selectedText();
  const needsText = !existing && !selected;
  const [href, setHref] = useState(existing && !existing.wiki ? existing.href : '');
  const [text, setText] = useState('');
  return (
    <PopoverForm
      controls={controls}
      className="link-editor"
      label={existing ? 'Edit link' : 'Add link'}
      at={controls.coords()}
      onClose={onClose}
      onSubmit={() => {
        if (href.trim()) controls.setLink(href, needsText ? text : undefined);
        onClose();
      }}
    >
      {needsText && (
        <label>
          Text
          <input value={text} onChange={(e) => setText(e.target.value)} placeholder="Shown text" />
        </label>
      )}
      <label>
        Address
        <input autoFocus value={href} onChange={(e) => setHref(e.target.value)} placeholder="https://… or a document.md" />
      </label>
      <div className="popover-actions">
        <button type="submit" className="primary">
          {existing ? 'Save' : 'Add link'}
        </button>
        {existing && !existing.wiki && (
          <button
            type="button"
            onClick={() => {
              onClose();
              controls.removeLink();
            }}
          >
            Remove link
          </button>
        )}
        <button type="button" onClick={() => close(controls, onClose)}>
          Cancel
        </button>
      </div>
    </PopoverForm>
  );
}

/** An image's address and alt text: for the selected image, or a new one at the caret. */
export function ImageEditor({ controls, inserting, onClose }: { controls: Controls; inserting: boolean; onClose(): void }) {
  const image = inserting ? null : controls.image();
  const [src, setSrc] = useState(image?.src ?? '');
  const [alt, setAlt] = useState(image?.alt ?? '');
  const seen = useRef(image?.pos);
  // Another image selected: show its values.
  useEffect(() => {
    if (image && image.pos !== seen.current) {
      seen.current = image.pos;
      setSrc(image.src);
      setAlt(image.alt);
    }
  }, [image]);
  if (!inserting && !image) return null;
  return (
    <PopoverForm
      controls={controls}
      className="image-editor"
      label={inserting ? 'Insert image' : 'Edit image'}
      at={image ? controls.coords(image.pos) : controls.coords()}
      onClose={onClose}
      onSubmit={() => {
        if (!src.trim()) return;
        if (image) controls.updateImage(image.pos, { src: src.trim(), alt });
        else controls.insertImage(src, alt);
        onClose();
      }}
    >
      <label>
        Address
        <input autoFocus={inserting} value={src} onChange={(e) => setSrc(e.target.value)} placeholder="https://…/picture.png" />
      </label>
      <label>
        Alt text
        <input value={alt} onChange={(e) => setAlt(e.target.value)} placeholder="What the image shows" />
      </label>
      <div className="popover-actions">
        <button type="submit" className="primary">
          {inserting ? 'Insert image' : 'Save'}
        </button>
        {inserting && (
          <button type="button" onClick={() => close(controls, onClose)}>
            Cancel
          </button>
        )}
      </div>
    </PopoverForm>
  );
}

function close(controls: Controls, onClose: () => void) {
  onClose();
  controls.focus();
}

/** A small form under `at`; Escape closes it and gives the editor the focus back. */
function PopoverForm(props: { controls: Controls; className: string; label: string; at: Rect; onSubmit(): void; onClose(): void; children: React.ReactNode }) {
  const { at } = props;
  return (
    <form
      className={`floating ${props.className}`}
      aria-label={props.label}
      style={{ position: 'fixed', left: Math.max(8, Math.min(at.left, window.innerWidth - 340)), top: at.bottom + 6 }}
      onSubmit={(e) => {
        e.preventDefault();
        props.onSubmit();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          close(props.controls, props.onClose);
        }
      }}
    >
      {props.children}
    </form>
  );
}
