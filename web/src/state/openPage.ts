/**
 * The record of an open page and the values computed from it. A record is immutable: every store
 * action that changes a page replaces its record, so a value computed from one record stays true
 * for as long as that record is in the store.
 */
import type { PagePath } from '../ipc/paths';
import { parseFrontmatter, type HeaderObject } from './frontmatter';

export interface OpenFile {
  path: PagePath;
  title: string;
  /**
   * The full text: header and body. The header keeps the user's bytes (quoting, comments, key
   * order) wherever no value changed, which neither `frontmatter` nor `body` records, so this text
   * is kept rather than written afresh from them.
   */
  content: string;
  /** The text last read from disk or last saved. */
  originalContent: string;
  frontmatter: HeaderObject | null;
  body: string;
  /** Set once the rich-document client has taken the page over; plain edits are then refused. */
  richDocument: boolean;
}

const modified = new WeakMap<OpenFile, boolean>();

/**
 * True when the page's text differs from the text last read or saved. Remembered per record, so a
 * long page is compared once per change however many readers ask.
 */
export function isModified(file: OpenFile): boolean {
  let answer = modified.get(file);
  if (answer === undefined) {
    answer = file.content !== file.originalContent;
    modified.set(file, answer);
  }
  return answer;
}

/** The body of the text last read from disk or last saved. */
export function savedBody(file: OpenFile): string {
  return parseFrontmatter(file.originalContent).body;
}
