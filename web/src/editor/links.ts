/**
 * Wikilink completion and navigation, vault-link resolution and the attachment link forms of the
 * Markdown editor: the pure parts, kept apart from the view so they can be tested on their own.
 */
import type {
  Completion,
  CompletionContext,
  CompletionResult,
  CompletionSource,
} from '@codemirror/autocomplete';

import type { PageEntry } from '../state/types';

export const WIKILINK_OPEN_RE = /\[\[([^\]\n]*)$/;
const COMPLETION_LIMIT = 15;

/** The pages offered for the typed text: title or path containing it, first 15 in list order. */
export function wikilinkMatches(
  pages: readonly PageEntry[],
  typed: string,
): Array<PageEntry & { boost: number }> {
  const query = typed.toLowerCase();
  const out: Array<PageEntry & { boost: number }> = [];
  for (const page of pages) {
    const title = page.title.toLowerCase();
    if (!title.includes(query) && !page.path.toLowerCase().includes(query)) continue;
    out.push({ ...page, boost: title.startsWith(query) ? 1 : 0 });
    if (out.length === COMPLETION_LIMIT) break;
  }
  return out;
}

/** The page name a link target holds: before its first "#" (a heading in the page), trimmed. */
export function linkPageName(target: string): string {
  return target.split('#', 1)[0]!.trim();
}

function withoutMd(path: string): string {
  return path.replace(/(\.md)+$/, '');
}

/** True when `name` names `page` in the vault's link resolution: by title, file name or path (tails included). */
function names(page: PageEntry, name: string): boolean {
  const lower = name.toLowerCase();
  const path = withoutMd(page.path).toLowerCase();
  return (
    page.title.trim().toLowerCase() === lower ||
    stem(page.path).toLowerCase() === lower ||
    path === lower ||
    path.endsWith(`/${lower}`)
  );
}

/**
 * The text a "[[" link to `page` writes: its title, as long as the title names no other page and
 * fits in a link (no "#", "|", "[", "]"); else its file name when that names no other page; else
 * its path without ".md". So the link counts as a backlink of that page, draws its graph edge and
 * is rewritten when the page is renamed.
 */
export function wikilinkText(page: PageEntry, pages: readonly PageEntry[]): string {
  const others = pages.filter((p) => p.path !== page.path);
  const alone = (name: string) => name !== '' && !others.some((p) => names(p, name));
  const title = page.title.trim();
  if (!/[#|[\]\n]/.test(title) && alone(title)) return title;
  const name = stem(page.path);
  if (alone(name)) return name;
  return withoutMd(page.path);
}

/** The completion source for "[[" links; `pages` is read on every request so it follows the store. */
export function wikilinkCompletionSource(pages: () => readonly PageEntry[]): CompletionSource {
  return (context: CompletionContext): CompletionResult | null => {
    const line = context.state.doc.lineAt(context.pos);
    const before = context.state.sliceDoc(line.from, context.pos);
    const match = WIKILINK_OPEN_RE.exec(before);
    if (!match) return null;
    const typed = match[1]!;
    const from = context.pos - typed.length;
    const all = pages();
    const options: Completion[] = wikilinkMatches(all, typed).map((page) => ({
      label: page.title,
      detail: page.path,
      boost: page.boost,
      apply: (view, _completion, applyFrom, applyTo) => {
        const text = wikilinkText(page, all);
        const closing = view.state.sliceDoc(applyTo, applyTo + 2) === ']]';
        const insert = closing ? text : `${text}]]`;
        view.dispatch({
          changes: { from: applyFrom, to: applyTo, insert },
          selection: { anchor: applyFrom + text.length + 2 },
          userEvent: 'input.complete',
        });
      },
    }));
    return { from, options, filter: false };
  };
}

const WIKILINK_RE = /\[\[([^\]|]+)(?:\|([^\]]*))?\]\]/g;

/** The target of the wikilink on `lineText` spanning `offset`, trimmed; null when none does. */
export function wikilinkTargetAt(lineText: string, offset: number): string | null {
  for (const match of lineText.matchAll(WIKILINK_RE)) {
    const start = match.index;
    if (offset >= start && offset <= start + match[0].length) return match[1]!.trim();
  }
  return null;
}

function stem(path: string): string {
  return (path.split('/').pop() ?? '').replace(/\.md$/i, '');
}

/**
 * A page for a wikilink target (any "#heading" after the name ignored): equal title (any case), then
 * equal file name, then a path ending in target + ".md".
 */
export function resolveWikilinkTarget(pages: readonly PageEntry[], linkTarget: string): PageEntry | null {
  const target = linkPageName(linkTarget);
  if (target === '') return null;
  const lower = target.toLowerCase();
  return (
    pages.find((p) => p.title.toLowerCase() === lower) ??
    pages.find((p) => stem(p.path) === target) ??
    pages.find((p) => p.path.endsWith(`${target}.md`)) ??
    null
  );
}

export const TEXT_UNSUPPORTED_VAULT_LINK = 'Unsupported vault link.';

/**
 * A link inside the vault as a vault-relative path: a "noteloom://" prefix is removed; other
 * schemes, backslashes and control characters are refused; "_assets/…", "/…" and existing page
 * paths are taken from the root, anything else relative to the page's folder; empty, "." and
 * ".." segments are refused.
 */
export function resolveVaultLink(link: string, pagePath: string, pagePaths: ReadonlySet<string>): string {
  let target = link.startsWith('noteloom://') ? link.slice('noteloom://'.length) : link;
  // eslint-disable-next-line no-control-regex
  if (/^[a-z][a-z0-9+.-]*:/i.test(target) || target.includes('\\') || /[\u0000-\u001f\u007f]/.test(target)) {
    throw new Error(TEXT_UNSUPPORTED_VAULT_LINK);
  }
  const fromRoot = target.startsWith('_assets/') || target.startsWith('/') || pagePaths.has(target);
  target = target.replace(/^\/+/, '');
  const folder = pagePath.includes('/') ? pagePath.slice(0, pagePath.lastIndexOf('/')) : '';
  const full = fromRoot || folder === '' ? target : `${folder}/${target}`;
  const segments = full.split('/');
  if (segments.some((s) => s === '' || s === '.' || s === '..')) throw new Error(TEXT_UNSUPPORTED_VAULT_LINK);
  return full;
}

export function isWebLink(link: string): boolean {
  return /^https?:/i.test(link);
}

export type AttachmentKind = 'image' | 'audio' | 'video' | 'pdf' | 'text' | 'file';

export function attachmentKind(target: string): AttachmentKind {
  const ext = (/\.([^./]+)$/.exec(target)?.[1] ?? '').toLowerCase();
  if (['png', 'jpg', 'jpeg', 'webp', 'gif'].includes(ext)) return 'image';
  if (['mp3', 'm4a', 'aac', 'wav', 'ogg', 'flac'].includes(ext)) return 'audio';
  if (['mp4', 'mov', 'webm'].includes(ext)) return 'video';
  if (ext === 'pdf') return 'pdf';
  if (['txt', 'md', 'csv', 'json', 'yaml', 'yml'].includes(ext)) return 'text';
  return 'file';
}

export interface AttachmentLink {
  embedded: boolean;
  target: string;
  label: string;
}

const LINK_FORMS: Array<{ re: RegExp; embedded: boolean; wiki: boolean }> = [
  { re: /^!\[\[([^|\]]+)(?:\|([^\]]*))?\]\]$/, embedded: true, wiki: true },
  { re: /^\[\[([^|\]]+)(?:\|([^\]]*))?\]\]$/, embedded: false, wiki: true },
  { re: /^!\[([^\]]*)\]\(([^)]+)\)$/, embedded: true, wiki: false },
  { re: /^\[([^\]]*)\]\(([^)]+)\)$/, embedded: false, wiki: false },
];

/** The attachment link form that makes up the whole trimmed line, or null. */
export function parseAttachmentLine(line: string): AttachmentLink | null {
  const text = line.trim();
  for (const form of LINK_FORMS) {
    const match = form.re.exec(text);
    if (!match) continue;
    const target = form.wiki ? match[1]! : match[2]!;
    const given = form.wiki ? match[2] : match[1];
    const label = given && given !== '' ? given : (target.split('/').pop() ?? target);
    return { embedded: form.embedded, target, label };
  }
  return null;
}

/** A link target cleaned for the attachment store: leading "/" removed, percent-decoded. */
export function cleanAttachmentTarget(target: string): string {
  const stripped = target.replace(/^\/+/, '');
  try {
    return decodeURIComponent(stripped);
  } catch {
    return stripped;
  }
}

/** The attachment-path rule: under "_assets/", no empty, "." or ".." segment, no backslash or control character. */
export function isValidAttachmentPath(path: string): boolean {
  if (!path.startsWith('_assets/')) return false;
  // eslint-disable-next-line no-control-regex
  if (path.includes('\\') || /[\u0000-\u001f\u007f]/.test(path)) return false;
  return path.split('/').every((s) => s !== '' && s !== '.' && s !== '..');
}
