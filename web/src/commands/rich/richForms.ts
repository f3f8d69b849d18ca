/**
 * The rich page's form commands: the registry entry, the form that asks for the values, its
 * validation sentence and the conversion of the entered text into the rich command's values.
 */
import { isLinkAddress } from '../../rich/commands/arguments';
import type { FormField, FormOptions } from '../formRequest';
import type { CommandCategory } from '../registry';

/** One field of a rich form. */
export type RichFormField = FormField;

/** A rich form request; every rich form checks its values. */
export interface RichFormOptions extends FormOptions {
  fields: RichFormField[];
  validate(values: Record<string, string>): string | null;
}

/** A form command of the rich page. */
export interface RichFormCommand {
  id: string;
  label: string;
  category: CommandCategory;
  keywords: string[];
  /** Which editor settings prefill the fields. */
  prefill?: 'layout' | 'textStyle';
  form: RichFormOptions;
  values(entered: Record<string, string>): Record<string, unknown>;
}

const capitalised = (value: string) => value.charAt(0).toUpperCase() + value.slice(1);
const choices = (...values: string[]) => values.map((value) => ({ value, label: capitalised(value) }));
const between = (text: string | undefined, low: number, high: number) => {
  const number = Number(text);
  return (text ?? '').trim() !== '' && Number.isFinite(number) && number >= low && number <= high;
};
const length = (text: string | undefined) => (text ?? '').length;

/** The chart's lines as labels and values, or null when a line is not "label, number". */
export function chartData(data: string): { labels: string[]; values: number[] } | null {
  const lines = data.split(/\r?\n/);
  if (lines.length > 30) return null;
  const labels: string[] = [];
  const values: number[] = [];
  for (const line of lines) {
    const comma = line.lastIndexOf(',');
    if (comma <= 0) return null;
    const label = line.slice(0, comma).trim();
    const number = line.slice(comma + 1).trim();
    const value = Number(number);
    if (label.length > 120 || number === '' || !Number.isFinite(value) || Math.abs(value) > 1e12) return null;
    labels.push(label);
    values.push(value);
  }
  return { labels, values };
}

/** The form commands in menu order. */
export const RICH_FORM_COMMANDS: readonly RichFormCommand[] = [
  {
    id: 'format.text-style',
    label: 'Font, size and text color…',
    category: 'Format',
    keywords: ['typography', 'font', 'size', 'color'],
    prefill: 'textStyle',
    form: {
      title: 'Text style',
      description:
        'Apply to your selection, or use this style for the next text you type. Rich styling is saved with the Markdown companion.',
      confirm: 'Apply style',
      fields: [
        { name: 'font', label: 'Font family', options: choices('sans', 'serif', 'mono'), value: 'sans' },
        { name: 'size', label: 'Size (points)', type: 'number', min: 8, max: 72, step: 0.5, value: '12' },
        { name: 'color', label: 'Text color', type: 'color', value: '#222222' },
      ],
      validate: (v) =>
        between(v.size, 8, 72) && /^#[0-9a-f]{6}$/i.test(v.color ?? '')
          ? null
          : 'Choose a size from 8 to 72 and a valid color.',
    },
    values: (v) => ({ font: v.font, size: Number(v.size), color: v.color }),
  },
  {
    id: 'insert.link',
    label: 'Link…',
    category: 'Insert',
    keywords: ['url', 'hyperlink'],
    form: {
      title: 'Insert a link',
      confirm: 'Insert link',
      fields: [
        { name: 'href', label: 'Web address or #bookmark', required: true },
        { name: 'text', label: 'Text (used when no text is selected)' },
      ],
      validate: (v) =>
        isLinkAddress(v.href) ? null : 'Use an https://, http://, mailto: or #bookmark address.',
    },
    values: (v) => ({ href: v.href, text: v.text }),
  },
  {
    id: 'insert.footnote',
    label: 'Footnote / endnote…',
    category: 'Insert',
    keywords: ['reference', 'endnote'],
    form: {
      title: 'Add a note reference',
      description: 'The reference stays inline. Export currently places the note text in linked endnotes.',
      confirm: 'Insert reference',
      fields: [
        { name: 'label', label: 'Reference label', value: '1', required: true },
        { name: 'text', label: 'Note', multiline: true, required: true },
      ],
      validate: (v) =>
        length(v.label) <= 100 && length(v.text) <= 10000
          ? null
          : 'Keep the label under 100 characters and note under 10,000.',
    },
    values: (v) => ({ label: v.label, text: v.text }),
  },
  {
    id: 'insert.code-block',
    label: 'Code block…',
    category: 'Insert',
    keywords: ['code'],
    form: {
      title: 'Code block',
      description: 'Convert the selected paragraph to a code block.',
      confirm: 'Apply',
      fields: [{ name: 'language', label: 'Language (optional)' }],
      validate: (v) => (length(v.language) <= 100 ? null : 'Use a short language name.'),
    },
    values: (v) => ({ language: v.language }),
  },
  {
    id: 'insert.chart',
    label: 'Chart…',
    category: 'Insert',
    keywords: ['bar', 'line', 'pie', 'data'],
    form: {
      title: 'Insert a chart',
      description:
        'Enter one label and number per line, separated by a comma. The values remain readable in Markdown and render as a chart in exports.',
      confirm: 'Insert chart',
      fields: [
        { name: 'title', label: 'Chart title', value: 'Chart', required: true },
        { name: 'kind', label: 'Chart type', options: choices('bar', 'line', 'pie'), value: 'bar' },
        { name: 'data', label: 'Data', multiline: true, required: true },
      ],
      validate: (v) =>
        chartData(v.data ?? '') ? null : 'Use up to 30 lines of label, number with finite numeric values.',
    },
    values: (v) => ({ title: v.title, kind: v.kind, ...chartData(v.data ?? '') }),
  },
  {
    id: 'layout.set',
    label: 'Page setup…',
    category: 'File',
    keywords: ['paper', 'orientation', 'margins', 'columns', 'header', 'footer', 'page numbers', 'spacing'],
    prefill: 'layout',
    form: {
      title: 'Page setup',
      description: 'Saved page settings apply to PDF and print. The editor stays a continuous canvas.',
      confirm: 'Apply settings',
      fields: [
        { name: 'paper', label: 'Paper', options: choices('A4', 'Letter'), value: 'A4' },
        {
          name: 'orientation',
          label: 'Orientation',
          options: choices('portrait', 'landscape'),
          value: 'portrait',
        },
        { name: 'marginMm', label: 'Margins (mm)', type: 'number', min: 5, max: 50, value: '20' },
        { name: 'columns', label: 'Columns', options: choices('1', '2', '3'), value: '1' },
        {
          name: 'lineHeight',
          label: 'Line spacing',
          type: 'number',
          min: 1,
          max: 2.5,
          step: 0.05,
          value: '1.5',
        },
        { name: 'header', label: 'Repeating header' },
        { name: 'footer', label: 'Repeating footer' },
        {
          name: 'pageNumbers',
          label: 'Page numbers',
          options: [
            { value: 'yes', label: 'Show' },
            { value: 'no', label: 'Hide' },
          ],
          value: 'yes',
        },
      ],
      validate: (v) =>
        between(v.marginMm, 5, 50) &&
        between(v.lineHeight, 1, 2.5) &&
        length(v.header) <= 500 &&
        length(v.footer) <= 500
          ? null
          : 'Use margins 5–50 mm, spacing 1–2.5, and headers/footers under 500 characters.',
    },
    values: (v) => ({
      paper: v.paper,
      orientation: v.orientation,
      marginMm: Number(v.marginMm),
      columns: Number(v.columns),
      lineHeight: Number(v.lineHeight),
      header: v.header ?? '',
      footer: v.footer ?? '',
      pageNumbers: v.pageNumbers === 'yes',
    }),
  },
];

/** `form` with each field whose name is a member of `settings` set to that member (booleans as "yes"/"no"). */
export function prefilledForm(form: RichFormOptions, settings: Record<string, unknown>): RichFormOptions {
  const fields = form.fields.map((field) => {
    if (!Object.hasOwn(settings, field.name)) return field;
    const setting = settings[field.name];
    const value = typeof setting === 'boolean' ? (setting ? 'yes' : 'no') : String(setting);
    return { ...field, value };
  });
  return { ...form, fields };
}
