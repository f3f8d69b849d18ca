/**
 * A small modal form that page commands use to ask for input. `ask` resolves with the entered
 * values (field name → text) or null when cancelled; a newer request, a change of the scope key
 * and unmounting cancel an open one.
 */
import { useCallback, useEffect, useRef, useState, type FormEvent, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';

export interface FormField {
  name: string;
  label: string;
  value?: string;
  required?: boolean;
  options?: Array<{ value: string; label: string }>;
  multiline?: boolean;
  type?: string;
  min?: number;
  max?: number;
  step?: number;
  placeholder?: string;
}

export interface FormOptions {
  title: string;
  description?: string;
  confirm: string;
  fields: FormField[];
  validate?(values: Record<string, string>): string | null | undefined;
}

type Values = Record<string, string>;

interface Request {
  options: FormOptions;
  resolve(values: Values | null): void;
  returnFocus: HTMLElement | null;
}

export function useFormDialog(scopeKey: string): { ask(options: FormOptions): Promise<Values | null>; dialog: ReactNode } {
  const [request, setRequest] = useState<Request | null>(null);
  const [values, setValues] = useState<Values>({});
  const [error, setError] = useState<string | null>(null);
  const requestRef = useRef<Request | null>(null);
  const dialogRef = useRef<HTMLFormElement>(null);

  const finish = useCallback((result: Values | null) => {
    const current = requestRef.current;
    if (!current) return;
    requestRef.current = null;
    setRequest(null);
    current.resolve(result);
    current.returnFocus?.focus();
  }, []);

  const ask = useCallback(
    (options: FormOptions) => {
      finish(null);
      return new Promise<Values | null>((resolve) => {
        const next: Request = { options, resolve, returnFocus: document.activeElement as HTMLElement | null };
        requestRef.current = next;
        setValues(Object.fromEntries(options.fields.map((f) => [f.name, f.value ?? ''])));
        setError(null);
        setRequest(next);
      });
    },
    [finish],
  );

  useEffect(() => () => finish(null), [scopeKey, finish]);

  useEffect(() => {
    if (!request) return;
    const dialog = dialogRef.current;
    const first = dialog?.querySelector<HTMLElement>('input, textarea, select');
    (first ?? dialog)?.focus();
  }, [request]);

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

  const onKey = (event: ReactKeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      finish(null);
      return;
    }
    if (event.key !== 'Tab') return;
    const focusable = [...(dialogRef.current?.querySelectorAll<HTMLElement>('input, textarea, select, button') ?? [])];
    if (focusable.length === 0) return;
    const index = focusable.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (index <= 0 ? focusable.length - 1 : index - 1) : (index + 1) % focusable.length;
    event.preventDefault();
    focusable[next]!.focus();
  };

  const dialog = (
    <div className="nl-document-form-backdrop" onMouseDown={(e) => e.target === e.currentTarget && finish(null)}>
      <form ref={dialogRef} className="nl-document-form" role="dialog" aria-modal="true" aria-label={options.title} tabIndex={-1} onSubmit={submit} onKeyDown={onKey}>
        <header>
          <div>
            <small>YOUR DOCUMENT</small>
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
            onChange: (e: { target: { value: string } }) => setValues((v) => ({ ...v, [field.name]: e.target.value })),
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
                <input {...common} type={field.type ?? 'text'} min={field.min} max={field.max} step={field.step} />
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
      </form>
    </div>
  );
  return { ask, dialog };
}
