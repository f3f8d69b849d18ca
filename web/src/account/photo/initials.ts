/** The letters the avatar shows without a photo: the first of the first word and of the last. */
export function initials(displayName: string, username: string | null = null): string {
  const name = displayName.trim() || username?.trim() || '';
  if (name === '') return '';
  const words = name.split(/\s+/);
  // Whole code points, so that a name starting with an emoji or a supplementary letter keeps it.
  const first = (word: string) => ([...word][0] ?? '').toUpperCase();
  return words.length > 1 ? first(words[0]!) + first(words[words.length - 1]!) : first(words[0]!);
}
