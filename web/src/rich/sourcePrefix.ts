/** A page's header block, kept verbatim, and the Markdown body after it. */
export interface SourceSplit {
  prefix: string;
  body: string;
}

// "---", a line end, the shortest run closed by a line of "---" or "..." (trailing blanks
// allowed), and every line end right after it.
const HEADER = /^---(?:\r\n|\n)[\s\S]*?(?:\r\n|\n)(?:---|\.\.\.)[ \t]*(?:\r\n|\n|$)[\r\n]*/;

/** Splits the header block off the start of a page's Markdown; no header gives an empty prefix. */
export function splitSourcePrefix(markdown: string): SourceSplit {
  const prefix = HEADER.exec(markdown)?.[0] ?? '';
  return { prefix, body: markdown.slice(prefix.length) };
}
