/** The building blocks of the settings dialog: rows, headers and the controls they hold. */
import type { ReactNode } from 'react';

/** A stored setting's value and its writer, as `useSetting` gives them. */
export type SettingBinding<T> = readonly [T, (next: T) => void];

/** The one row layout of the settings: label and description on the left, the control on the right. */
export function SettingRow({
  label,
  description,
  children,
}: {
  label: string;
  description?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="setting-row">
      <div className="setting-info">
        <div className="setting-label">{label}</div>
        {description !== undefined && <div className="setting-desc">{description}</div>}
      </div>
      <div className="setting-control">{children}</div>
    </div>
  );
}

/** A row that shows one read-only value; `mono` for ids and counters, which read better aligned. */
export function ValueRow({
  label,
  description,
  value,
  mono = false,
}: {
  label: string;
  description: string;
  value: ReactNode;
  mono?: boolean;
}) {
  return (
    <SettingRow label={label} description={description}>
      <span className={mono ? 'settings-value settings-value-mono' : 'settings-value'}>{value}</span>
    </SettingRow>
  );
}

/** A row whose one button runs `onAction`; a destructive action's button is drawn as such. */
export function ActionRow({
  label,
  description,
  action,
  destructive = false,
  disabled = false,
  onAction,
}: {
  label: string;
  description: string;
  action: string;
  destructive?: boolean;
  disabled?: boolean;
  onAction(): void;
}) {
  return (
    <SettingRow label={label} description={description}>
      <button
        type="button"
        className={destructive ? 'settings-button destructive' : 'settings-button'}
        disabled={disabled}
        onClick={onAction}
      >
        {action}
      </button>
    </SettingRow>
  );
}

/** A row whose switch edits one setting; the row's label names the switch as well. */
export function ToggleRow({
  label,
  description,
  setting: [value, onChange],
}: {
  label: string;
  description: string;
  setting: SettingBinding<boolean>;
}) {
  return (
    <SettingRow label={label} description={description}>
      <Toggle label={label} value={value} onChange={onChange} />
    </SettingRow>
  );
}

/** A row whose dropdown edits one setting; the row's label names the dropdown as well. */
export function DropdownRow<T extends string | number>({
  label,
  description,
  options,
  setting: [value, onChange],
}: {
  label: string;
  description: string;
  options: ReadonlyArray<DropdownOption<T>>;
  setting: SettingBinding<T>;
}) {
  return (
    <SettingRow label={label} description={description}>
      <Dropdown label={label} value={value} options={options} onChange={onChange} />
    </SettingRow>
  );
}

export function SectionHeader({ children }: { children: ReactNode }) {
  return <h3 className="settings-section-header">{children}</h3>;
}

export function CategoryTitle({ title, description }: { title: string; description?: string }) {
  return (
    <>
      <h2 className="settings-category-title">{title}</h2>
      {description !== undefined && <p className="settings-category-desc">{description}</p>}
    </>
  );
}

export function Toggle({
  value,
  onChange,
  label,
}: {
  value: boolean;
  onChange(next: boolean): void;
  label: string;
}) {
  return (
    <button
      type="button"
      className={`settings-toggle ${value ? 'on' : 'off'}`}
      role="switch"
      aria-checked={value}
      aria-label={label}
      onClick={() => onChange(!value)}
    >
      <span className="settings-toggle-thumb" />
    </button>
  );
}

export interface DropdownOption<T extends string | number> {
  value: T;
  label: string;
}

export function Dropdown<T extends string | number>({
  value,
  options,
  onChange,
  width,
  label,
}: {
  value: T;
  options: ReadonlyArray<DropdownOption<T>>;
  onChange(next: T): void;
  width?: number;
  label: string;
}) {
  const index = options.findIndex((o) => o.value === value);
  return (
    <select
      className="settings-dropdown"
      aria-label={label}
      style={width ? { width } : undefined}
      value={index < 0 ? '' : String(index)}
      onChange={(e) => {
        const chosen = options[Number(e.target.value)];
        if (chosen) onChange(chosen.value);
      }}
    >
      {index < 0 && <option value="">{String(value)}</option>}
      {options.map((o, i) => (
        <option key={i} value={String(i)}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

export function Slider({
  min,
  max,
  step,
  value,
  suffix = '',
  onChange,
  label,
}: {
  min: number;
  max: number;
  step: number;
  value: number;
  suffix?: string;
  onChange(next: number): void;
  label: string;
}) {
  return (
    <div className="settings-slider">
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        aria-label={label}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="settings-slider-value">
        {value}
        {suffix}
      </span>
    </div>
  );
}

export function TextInput({
  value,
  onChange,
  width,
  placeholder,
  label,
  onBlur,
}: {
  value: string;
  onChange(next: string): void;
  width?: number;
  placeholder?: string;
  label: string;
  onBlur?(): void;
}) {
  return (
    <input
      type="text"
      className="settings-text-input"
      aria-label={label}
      style={width ? { width } : undefined}
      value={value}
      placeholder={placeholder}
      onChange={(e) => onChange(e.target.value)}
      onBlur={onBlur}
    />
  );
}

export const ACCENT_SWATCHES: ReadonlyArray<{ name: string; color: string }> = [
  { name: 'Theme default', color: '#8B5CF6' },
  { name: 'Blue', color: '#3b82f6' },
  { name: 'Green', color: '#10b981' },
  { name: 'Teal', color: '#14b8a6' },
  { name: 'Amber', color: '#f59e0b' },
  { name: 'Rose', color: '#f43f5e' },
  { name: 'Red', color: '#ef4444' },
  { name: 'Orange', color: '#f97316' },
];

export function ColorPicker({ value, onChange }: { value: string; onChange(next: string): void }) {
  return (
    <div className="settings-color-picker">
      {ACCENT_SWATCHES.map(({ name, color }, i) => (
        <button
          key={name}
          type="button"
          className={`settings-color-swatch${color.toLowerCase() === value.toLowerCase() ? ' active' : ''}`}
          title={name}
          aria-label={name}
          style={{ background: i === 0 ? 'var(--nl-primary)' : color }}
          onClick={() => onChange(color)}
        />
      ))}
      <input
        type="color"
        className="settings-color-custom"
        title="Custom color"
        aria-label="Custom color"
        value={/^#[0-9a-f]{6}$/i.test(value) ? value.toLowerCase() : '#8b5cf6'}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}
