/**
 * A small modal form that page commands use to ask for input. `ask` resolves with the entered
 * values (field name → text) or null when cancelled; a newer request, a change of the scope key
 * and unmounting cancel an open one. It is drawn over the whole window (portalled to the body), so
 * no layer of the workspace can cover it.
 */
import { useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';

import type { FormOptions } from '../commands/formRequest';
import { Modal } from '../ui/Modal';

type Values = Record<string, string>;

interface Request {
  /** Tells requests apart, so each opens its own dialog (and takes and returns the focus anew). */
  id: number;
  options: FormOptions;
  resolve(values: Values | null): void;
}

/** The first field takes the focus, or the form itself when it has none. */
const firstField = (form: HTMLElement) => form.querySelector<HTMLElement>('input, textarea, select') ?? form;

export function useFormDialog(scopeKey: string): {
  ask(options: FormOptions): Promise<Values | null>;
  dialog: ReactNode;
} {
  const [request, setRequest] = useState<Request | null>(null);
  const [values, setValues] = useState<Values>({});
  const [error, setError] = useState<string | null>(null);
  const requestRef = useRef<Request | null>(null);
  const requests = useRef(0);

  const finish = useCallback((result: Values | null) => {
    const current = requestRef.current;
    if (!current) return;
    requestRef.current = null;
    setRequest(null);
    current.resolve(result);
  }, []);

  const ask = useCallback(
    (options: FormOptions) => {
      finish(null);
      return new Promise<Values | null>((resolve) => {
        const next: Request = { id: ++requests.current, options, resolve };
        requestRef.current = next;
        setValues(Object.fromEntries(options.fields.map((f) => [f.name, f.value ?? ''])));
        setError(null);
        setRequest(next);
      });
    },
    [finish],
  );

  useEffect(() => () => finish(null), [scopeKey, finish]);

  if (!request) return { ask, dialog: null };
  const { options } = request;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const problem = options.validate?.(values);
    if (problem) {
      setError(problem);
      return;
    }
    finish(values);
  };

  const dialog = (
    <Modal
      key={request.id}
      portal
      as="form"
      backdropClassName="nl-document-form-backdrop"
      className="nl-document-form"
      label={options.title}
      tabIndex={-1}
      initialFocus={firstField}
      onSubmit={submit}
      onClose={() => finish(null)}
    >
      <header>
        <div>
          <span>YOUR DOCUMENT</span>
          <h2>{options.title}</h2>
        </div>
        <button type="button" aria-label="Cancel" onClick={() => finish(null)}>
          ×
        </button>
      </header>
      {options.description && <p>{options.description}</p>}
      {options.fields.map((field) => {
        const common = {
          name: field.name,
          value: values[field.name] ?? '',
          required: field.required,
          placeholder: field.placeholder,
          onChange: (e: { target: { value: string } }) =>
            setValues((v) => ({ ...v, [field.name]: e.target.value })),
        };
        return (
          <label key={field.name}>
            <span>{field.label}</span>
            {field.options ? (
              <select {...common}>
                {field.options.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            ) : field.multiline ? (
              <textarea {...common} />
            ) : (
              <input
                {...common}
                type={field.type ?? 'text'}
                min={field.min}
                max={field.max}
                step={field.step}
              />
            )}
          </label>
        );
      })}
      {error && (
        <p className="nl-document-form-error" role="alert">
          {error}
        </p>
      )}
      <footer>
        <button type="button" onClick={() => finish(null)}>
          Cancel
        </button>
        <button type="submit">{options.confirm}</button>
      </footer>
    </Modal>
  );
  return { ask, dialog };
}
