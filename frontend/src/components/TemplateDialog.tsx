import { useId, useRef, useState } from 'react';
import { displayName } from '../lib/names';
import { Dialog } from './Dialog';

/** New from template: a template (a document named template-*) and the new document's name. */
export default function TemplateDialog(props: { templates: string[]; onSubmit(template: string, name: string): Promise<string | null>; onClose(): void }) {
  const [template, setTemplate] = useState(props.templates[0] ?? '');
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const busy = useRef(false);
  const id = useId();

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    if (busy.current || !template) return;
    busy.current = true;
    const problem = await props.onSubmit(template, input.current?.value ?? '');
    busy.current = false;
    setError(problem);
    if (problem) input.current?.focus();
  };

  return (
    <Dialog title="New from template" onClose={props.onClose}>
      {props.templates.length === 0 ? (
        <p>No templates yet: a document whose name begins with “template-” is one. {'{{title}}'}, {'{{date}}'} and {'{{time}}'} in it are filled in.</p>
      ) : (
        <form onSubmit={submit} className="name-form">
          <label htmlFor={`${id}-t`}>Template</label>
          <select id={`${id}-t`} value={template} onChange={(e) => setTemplate(e.target.value)}>
            {props.templates.map((t) => (
              <option key={t} value={t}>
                {displayName(t)}
              </option>
            ))}
          </select>
          <label htmlFor={`${id}-n`}>Name</label>
          <input id={`${id}-n`} ref={input} autoComplete="off" spellCheck={false} data-autofocus />
          <p className="form-error" role="alert">
            {error}
          </p>
          <div className="dialog-actions">
            <button type="button" onClick={props.onClose}>
              Cancel
            </button>
            <button type="submit" className="primary">
              Create
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}
