/** The "Excluded folders" setting as the user types it: a comma-separated list of folder names. */

/** Splits at commas, trims each item and drops the empty ones. */
export function parseExcludedFolders(text: string): string[] {
  return text
    .split(',')
    .map((item) => item.trim())
    .filter((item) => item !== '');
}

export function formatExcludedFolders(list: readonly string[]): string {
  return list.join(', ');
}
