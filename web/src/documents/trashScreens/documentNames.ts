/** How a document's path reads on the Trash screens. */

/** The last segment of a vault path. */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The file name without its ".md" ending, or "Document" when nothing is left. */
export function documentTitleOf(path: string): string {
  const name = fileNameOf(path);
  return (name.endsWith('.md') ? name.slice(0, -'.md'.length) : name) || 'Document';
}
