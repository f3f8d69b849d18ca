/** The name the details dialog gives a document. */
import type { DocumentRole } from './documentRecords';

/** The text of the first top-level heading ("# Title") of Markdown content, or null. */
export function firstHeading(content: string): string | null {
  for (const line of content.split('\n')) {
    if (line.startsWith('# ')) {
      const text = line.slice(2).trim();
      if (text) return text;
    }
  }
  return null;
}

/**
 * The given title, else the content's first heading, else (for the owner, who named the file) the
 * file name without ".md", else "Document".
 */
export function documentTitle(
  given: string | undefined,
  content: string | undefined,
  role: DocumentRole | undefined,
  path: string,
): string {
  if (given?.trim()) return given;
  const heading = content === undefined ? null : firstHeading(content);
  if (heading) return heading;
  if (role === 'owner') {
    const name = path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');
    if (name) return name;
  }
  return 'Document';
}
