import { type ReactNode, useEffect, useId, useRef } from 'react';

/**
 * A modal dialog: focus moves into it, Tab stays inside, Escape or a click
 * outside closes it, and focus returns where it was.
 */
/** Without onClose the dialog asks for a decision: it has no close button and Escape does nothing. */
export function Dialog(props: { title: string; onClose?: () => void; children: ReactNode; wide?: boolean; className?: string }) {
  const { title, onClose, children, wide, className } = props;
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    // The field to type in, else the marked or first action; the close button in the head only as a last resort.
    const el = box.current;
    const first =
      el?.querySelector<HTMLElement>('[data-autofocus], input, textarea') ??
      el?.querySelector<HTMLElement>('.dialog-head ~ * button, .dialog-head ~ * [href], .dialog-head ~ button') ??
      el?.querySelector<HTMLElement>('button');
    first?.focus();
    // A name to change is selected, so that typing replaces it.
    if (first instanceof HTMLInputElement) first.select();
    return () => before?.focus?.();
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onClose?.();
      return;
    }
    if (event.key !== 'Tab' || !box.current) return;
    const focusable = [...box.current.querySelectorAll<HTMLElement>('input, textarea, button, [href], [tabindex="0"]')].filter(
      (el) => !el.hasAttribute('disabled'),
    );
    if (focusable.length === 0) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose?.()}>
      <div
        ref={box}
        className={`dialog${wide ? ' wide' : ''}${className ? ' ' + className : ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={onKeyDown}
      >
        <div className="dialog-head">
          <h2 id={titleId}>{title}</h2>
          {onClose && (
            <button type="button" className="icon" aria-label="Close" onClick={onClose}>
              ✕
            </button>
          )}
        </div>
        {children}
      </div>
    </div>
  );
}

/** Asks for a document name; `check` returns an error text or null. */
export function NameDialog(props: {
  title: string;
  action: string;
  initial: string;
  onSubmit: (value: string) => Promise<string | null>;
  onClose: () => void;
  /** Another way to go on, before Cancel (New document offers its templates). */
  other?: ReactNode;
}) {
  const { title, action, initial, onSubmit, onClose } = props;
  const input = useRef<HTMLInputElement>(null);
  const errorRef = useRef<HTMLParagraphElement>(null);
  const inputId = useId();
  const busy = useRef(false);

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    if (busy.current) return;
    busy.current = true;
    const error = await onSubmit(input.current?.value ?? '');
    busy.current = false;
    if (error && errorRef.current) {
      errorRef.current.textContent = error;
      input.current?.focus();
    }
  };

  return (
    <Dialog title={title} onClose={onClose}>
      <form onSubmit={submit} className="name-form">
        <label htmlFor={inputId}>Name</label>
        <input id={inputId} ref={input} defaultValue={initial} autoComplete="off" spellCheck={false} aria-describedby={`${inputId}-error`} />
        <p id={`${inputId}-error`} ref={errorRef} className="form-error" role="alert" />
        <div className="dialog-actions">
          {props.other}
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="primary">
            {action}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export function ConfirmDialog(props: { title: string; message: ReactNode; action: string; onConfirm: () => void; onClose: () => void }) {
  return (
    <Dialog title={props.title} onClose={props.onClose}>
      <p>{props.message}</p>
      <div className="dialog-actions">
        <button type="button" data-autofocus onClick={props.onClose}>
          Cancel
        </button>
        <button type="button" className="danger" onClick={props.onConfirm}>
          {props.action}
        </button>
      </div>
    </Dialog>
  );
}
