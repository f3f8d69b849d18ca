/** "1 page", "2 pages": a count with its word, in the plural unless the count is one. */
export function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}
