import { describe, expect, it } from 'vitest';

import { formatTrashDate } from './serviceDate';

const OPTIONS: Intl.DateTimeFormatOptions = {
  month: 'short',
  day: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
};
const localText = (utcMillis: number) => new Date(utcMillis).toLocaleString('en-US', OPTIONS);

describe('formatTrashDate', () => {
  it.each<[string, unknown, string]>([
    ['the database form, read as UTC', '2026-12-01 09:30:00', localText(Date.UTC(2026, 11, 1, 9, 30))],
    ['an ISO date with its zone', '2026-12-01T10:30:00+01:00', localText(Date.UTC(2026, 11, 1, 9, 30))],
    ['text that is no date', 'yesterday', 'Date unavailable'],
    ['an empty text', '', 'Date unavailable'],
    ['no date at all', null, 'Date unavailable'],
  ])('shows %s', (_name, text, shown) => {
    expect(formatTrashDate(text, 'en-US')).toBe(shown);
  });
});
