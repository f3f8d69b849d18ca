/**
 * A date of the documents service as the Trash screens show it. Its database form
 * ("2024-05-01 09:30:00") carries no zone and is UTC; every other form is read as it stands.
 */

const DATABASE_FORM = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2})$/;

/** The local short month, day, hour and two-digit minute, or "Date unavailable". */
export function formatTrashDate(text: unknown, locale?: string): string {
  if (typeof text !== 'string' || text === '') return 'Date unavailable';
  const database = DATABASE_FORM.exec(text);
  const date = new Date(database ? `${database[1]}T${database[2]}Z` : text);
  if (Number.isNaN(date.getTime())) return 'Date unavailable';
  return date.toLocaleString(locale, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}
