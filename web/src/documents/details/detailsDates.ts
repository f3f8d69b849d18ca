/**
 * Dates of the documents service for the screen. Its database form ("2024-05-01 09:30:00") carries
 * no zone and is UTC; every other form is read as it stands.
 */

export const TEXT_DATE_UNAVAILABLE = 'Date unavailable';

const DATABASE_FORM = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2})$/;

/** The moment `text` names, or null when it names none. */
export function parseServiceDate(text: string | null | undefined): Date | null {
  if (typeof text !== 'string' || text === '') return null;
  const database = DATABASE_FORM.exec(text);
  const date = new Date(database ? `${database[1]}T${database[2]}Z` : text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The local short month, day, hour and two-digit minute, or "Date unavailable". */
export function formatServiceDate(text: string | null | undefined, locale?: string): string {
  const date = parseServiceDate(text);
  if (!date) return TEXT_DATE_UNAVAILABLE;
  return date.toLocaleString(locale, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}
