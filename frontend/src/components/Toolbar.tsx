import { memo, useLayoutEffect, useRef, useState } from 'react';
import type { Controls } from '../editor/markdown-editor';
import { type Control, type ControlId, controls as allControls, icons, tooltip } from '../lib/controls';

type FormatProps = { controls: Controls; list?: readonly Control[]; active: Set<ControlId>; disabled: Set<ControlId>; tabbable?: boolean };

const sameSet = (a: Set<ControlId>, b: Set<ControlId>) => a === b || (a.size === b.size && [...a].every((id) => b.has(id)));

/** A row of formatting buttons; each shows whether it applies at the caret. Typing re-renders it only when that changes. */
export const FormatButtons = memo(function FormatButtons(props: FormatProps) {
  const { controls, active, disabled } = props;
  return (
    <>
      {(props.list ?? allControls).map((control) => (
        <button
          key={control.id}
          type="button"
          className={`fmt fmt-${control.id}`}
          aria-label={control.name}
          aria-pressed={control.kind === 'insert' && control.id !== 'table' ? undefined : active.has(control.id)}
          title={tooltip(control)}
          disabled={disabled.has(control.id)}
          tabIndex={props.tabbable === false ? -1 : undefined}
          // The editor keeps its selection and focus while a button is clicked.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => controls.run(control.id)}
        >
          <Symbol control={control} />
        </button>
      ))}
    </>
  );
},
(a: FormatProps, b: FormatProps) => a.controls === b.controls && a.list === b.list && a.tabbable === b.tabbable && sameSet(a.active, b.active) && sameSet(a.disabled, b.disabled));

/** What a control shows: its text symbol or its drawn icon. */
export function Symbol({ control }: { control: Control }) {
  const path = icons[control.symbol];
  if (!path) return <span aria-hidden="true">{control.symbol}</span>;
  return (
    <svg className="icon-svg" aria-hidden="true" viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
      <path d={path} />
    </svg>
  );
}

/** Moves focus between a toolbar's buttons with the arrow keys, Home and End. */
export function toolbarKeys(event: React.KeyboardEvent<HTMLElement>) {
  const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
  if (step === undefined && event.key !== 'Home' && event.key !== 'End') return;
  if ((event.target as HTMLElement).tagName === 'INPUT' || (event.target as HTMLElement).tagName === 'SELECT') return;
  const buttons = [...event.currentTarget.querySelectorAll<HTMLElement>('button:not(:disabled)')].filter((b) => b.offsetParent !== null);
  const at = buttons.indexOf(document.activeElement as HTMLElement);
  const next = event.key === 'Home' ? 0 : event.key === 'End' ? buttons.length - 1 : (at + (step ?? 0) + buttons.length) % buttons.length;
  buttons[next]?.focus();
  event.preventDefault();
}

/** The formatting toolbar above the document; on a phone it shows the inline formats, and the rest behind "More tools". */
export function Toolbar(props: { controls: Controls | null; children?: React.ReactNode; tools: React.ReactNode }) {
  const { controls } = props;
  const [more, setMore] = useState(false);
  const bar = useRef<HTMLDivElement>(null);
  // One Tab stop for the buttons (the last one used, else the first), as a toolbar has; the arrows move between them.
  useLayoutEffect(() => {
    const buttons = [...(bar.current?.querySelectorAll<HTMLElement>('button') ?? [])];
    const current = buttons.find((b) => b.dataset.roving === 'here' && !(b as HTMLButtonElement).disabled) ?? buttons.find((b) => !(b as HTMLButtonElement).disabled);
    // Written only where it changes: each write would make the page be laid out again.
    for (const b of buttons) {
      const tabIndex = b === current ? 0 : -1;
      if (b.tabIndex !== tabIndex) b.tabIndex = tabIndex;
    }
  });
  const active = controls ? controls.active() : new Set<ControlId>();
  const disabled = controls ? controls.disabled() : new Set<ControlId>();
  return (
    <div
      ref={bar}
      className={`toolbar${more ? ' more' : ''}`}
      role="toolbar"
      aria-label="Formatting"
      onKeyDown={toolbarKeys}
      onFocus={(e) => {
        if (e.target.tagName !== 'BUTTON') return;
        for (const b of bar.current?.querySelectorAll<HTMLElement>('button') ?? []) {
          b.tabIndex = b === e.target ? 0 : -1;
          b.dataset.roving = b === e.target ? 'here' : '';
        }
      }}
    >
      {controls && (
        <div className="toolbar-group formats">
          <FormatButtons controls={controls} active={active} disabled={disabled} />
        </div>
      )}
      <button type="button" className="toolbar-more" aria-expanded={more} aria-label="More tools" title="More tools" onClick={() => setMore((m) => !m)}>
        <span aria-hidden="true">⋯</span>
      </button>
      {props.children}
      <div className="toolbar-group tools">{props.tools}</div>
    </div>
  );
}
