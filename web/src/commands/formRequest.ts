/**
 * What a page command asks the form dialog for: a title, fields and a check of the entered values.
 * Plain data, so that commands can build forms without depending on the dialog's component.
 */

/** One field of a form. */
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

/** A form request: `validate` returns the sentence shown under the fields, or nothing when valid. */
export interface FormOptions {
  title: string;
  description?: string;
  confirm: string;
  fields: FormField[];
  validate?(values: Record<string, string>): string | null | undefined;
}
