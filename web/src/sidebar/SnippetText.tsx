/**
 * A search hit's snippet with the searched text marked. The back end's snippet holds up to 40
 * bytes before the match, more than a narrow sidebar row shows before its ellipsis, so the text in
 * front of the match is shortened to keep the match in sight.
 */

/**
 * Characters kept in front of the match. The narrowest sidebar (180 px) leaves a snippet row room
 * for about 26 characters of its 11 px text: the marks and this lead leave room for the match.
 */
export const SNIPPET_LEAD_CHARS = 16;
/** How far into the kept lead a word start is looked for, so that the row starts on a whole word. */
const WORD_START_REACH = 8;
const ELLIPSIS = '...';

export interface SnippetParts {
  before: string;
  match: string;
  after: string;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Where `query` first occurs in `snippet`, in any case: its offset and length in the snippet. */
function findMatch(snippet: string, query: string): { at: number; length: number } | null {
  for (const needle of [query, query.trim()]) {
    if (needle === '') continue;
    const found = new RegExp(escapeRegExp(needle), 'iu').exec(snippet);
    if (found) return { at: found.index, length: found[0].length };
  }
  return null;
}

/** The text in front of the match, cut to its last `lead` characters (whole code points) at a word start. */
function shortenLead(before: string, lead: number): string {
  const chars = Array.from(before);
  if (chars.length <= lead + ELLIPSIS.length) return before;
  let tail = chars.slice(chars.length - lead);
  const space = tail.slice(0, WORD_START_REACH).lastIndexOf(' ');
  if (space >= 0) tail = tail.slice(space + 1);
  return ELLIPSIS + tail.join('');
}

/** The snippet split around its first match of the query; all of it in `before` when there is none. */
export function snippetParts(
  snippet: string,
  query: string,
  lead: number = SNIPPET_LEAD_CHARS,
): SnippetParts {
  const found = findMatch(snippet, query);
  if (!found) return { before: snippet, match: '', after: '' };
  return {
    before: shortenLead(snippet.slice(0, found.at), lead),
    match: snippet.slice(found.at, found.at + found.length),
    after: snippet.slice(found.at + found.length),
  };
}

/** The snippet's text with the match in a `mark`; the caller's element gives the row its style. */
export function SnippetText({ snippet, query }: { snippet: string; query: string }) {
  const { before, match, after } = snippetParts(snippet, query);
  return (
    <>
      {before}
      {match !== '' && <mark className="nl-search-match">{match}</mark>}
      {after}
    </>
  );
}
