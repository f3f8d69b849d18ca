/**
 * The texts of the account's usage figures: one entry's amount, the time its allowance resets,
 * and the sentence for a step the service refused for lack of usage. Numbers and dates follow the
 * user's locale unless one is given.
 */
import type { UsageEntry } from '../../state/types';

const MB = 1_000_000;
const GB = 1_000_000_000;

/** Below this many bytes (and above none) storage is counted in megabytes. */
const MEGABYTE_RANGE = 10 * MB;

export function formatUsageEntry(entry: UsageEntry, locale?: string): string {
  const number = (value: number, maximumFractionDigits?: number) =>
    new Intl.NumberFormat(locale, { maximumFractionDigits }).format(value);
  if (entry.unit) {
    const { used, limit } = entry.unit;
    const amount =
      used > 0 && used < MEGABYTE_RANGE ? `${number(used / MB, 2)} MB` : `${number(used / GB, 2)} GB`;
    // The limit is written as the number it is, without rounding.
    return `${amount} of ${number(limit / GB, 20)} GB used`;
  }
  switch (entry.status) {
    case 'metered':
      return entry.remaining !== undefined && entry.limit !== undefined
        ? `${number(entry.remaining)} of ${number(entry.limit)} remaining`
        : `${number(entry.percentRemaining)}% remaining`;
    case 'unlimited':
      return 'Unlimited';
    case 'updating':
      return 'Updating usage';
    case 'unavailable':
      return 'Usage unavailable';
  }
}

/** When an allowance resets: short month, day, hour, two-digit minutes and the short time-zone name. */
export function formatResetTime(dateTime: string, locale?: string, timeZone?: string): string {
  const when = new Date(dateTime);
  // A text that is no date-time is shown as it came rather than failing the whole panel.
  if (Number.isNaN(when.getTime())) return dateTime;
  return new Intl.DateTimeFormat(locale, {
    month: 'short',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
    timeZoneName: 'short',
    timeZone,
  }).format(when);
}

/** The sentence for a step refused for lack of usage, by the service's reason. */
export function usageBlockText(reason: string): string {
  if (reason === 'reserved')
    return 'Quibb usage is reserved by work in progress. Try again when it finishes.';
  if (reason === 'limit') return 'There isn’t enough Quibb usage for the next step.';
  return 'Quibb couldn’t verify the available usage. Saved work is preserved.';
}
