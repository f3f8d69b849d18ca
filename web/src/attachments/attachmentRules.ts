/**
 * The attachment rules the web UI applies before it asks the back end for anything: which file
 * names may be uploaded, which vault paths are attachment paths, the web UI's own MIME table, the
 * Markdown link of an attachment and the size line of the Files dialog. Pure functions; nothing
 * here touches the DOM.
 */

export const TEXT_INVALID_NAME = 'Choose a file with a valid name.';
export const TEXT_BLOCKED_FILE =
  'Choose a document, image, media file or archive instead of an executable file.';
export const TEXT_INVALID_ATTACHMENT_PATH = 'Invalid attachment path';

/** The same 15 extensions the back end refuses to import. */
export const BLOCKED_EXTENSIONS = [
  'app',
  'exe',
  'dmg',
  'pkg',
  'msi',
  'sh',
  'bash',
  'zsh',
  'bat',
  'cmd',
  'command',
  'ps1',
  'scpt',
  'workflow',
  'jar',
] as const;

/** Files the preview never hands to another app ("msi" and "zsh" are not among them). */
const NOT_OPENED_EXTENSIONS = [
  'app',
  'exe',
  'dmg',
  'pkg',
  'sh',
  'bash',
  'bat',
  'cmd',
  'command',
  'ps1',
  'scpt',
  'workflow',
  'jar',
];

const encoder = new TextEncoder();

function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;

/** The lower-cased text after the last "." of the name, or "" without one. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

function endsInOneOf(name: string, extensions: readonly string[]): boolean {
  const lower = name.toLowerCase();
  return extensions.some((ext) => lower.endsWith(`.${ext}`));
}

/** Null when the name may be uploaded, else the text that refuses it. */
export function uploadNameProblem(name: string): string | null {
  if (name.trim() === '' || utf8Length(name) > 200) return TEXT_INVALID_NAME;
  if (name.includes('\\') || name.includes('/') || CONTROL.test(name)) return TEXT_INVALID_NAME;
  if (name === '.' || name === '..' || name.startsWith('.')) return TEXT_INVALID_NAME;
  if (endsInOneOf(name, BLOCKED_EXTENSIONS)) return TEXT_BLOCKED_FILE;
  return null;
}

/** True when the preview may offer "Open in another app" for this path. */
export function mayOpenInAnotherApp(path: string): boolean {
  return !endsInOneOf(path, NOT_OPENED_EXTENSIONS);
}

/** The attachment-path rule: under "_assets/", at most 1024 bytes, clean non-hidden segments. */
export function isAttachmentPath(path: string): boolean {
  if (!path.startsWith('_assets/') || path.endsWith('/') || utf8Length(path) > 1024) return false;
  if (path.includes('\\') || CONTROL.test(path)) return false;
  return path
    .split('/')
    .every((segment) => segment !== '' && segment !== '.' && segment !== '..' && !segment.startsWith('.'));
}

const MIME_BY_EXTENSION: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
  avif: 'image/avif',
  heic: 'image/heic',
  svg: 'image/svg+xml',
  pdf: 'application/pdf',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
  wav: 'audio/wav',
  ogg: 'audio/ogg',
  flac: 'audio/flac',
  mp4: 'video/mp4',
  mov: 'video/quicktime',
  webm: 'video/webm',
  csv: 'text/csv',
  tsv: 'text/tab-separated-values',
  json: 'application/json',
  html: 'text/html',
  htm: 'text/html',
  txt: 'text/plain',
  md: 'text/markdown',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  odt: 'application/vnd.oasis.opendocument.text',
  epub: 'application/epub+zip',
  zip: 'application/zip',
  js: 'text/plain',
  ts: 'text/plain',
  py: 'text/plain',
  css: 'text/plain',
  yaml: 'text/plain',
  yml: 'text/plain',
  xml: 'text/plain',
  log: 'text/plain',
  sql: 'text/plain',
  rs: 'text/plain',
  go: 'text/plain',
  c: 'text/plain',
  cpp: 'text/plain',
  h: 'text/plain',
};

/** The web UI's MIME type of a file name (this differs from the back end's table on purpose). */
export function mimeOfName(name: string): string {
  return Object.hasOwn(MIME_BY_EXTENSION, extensionOf(name))
    ? MIME_BY_EXTENSION[extensionOf(name)]!
    : 'application/octet-stream';
}

/** Percent-encodes like encodeURIComponent, with "(" and ")" encoded too, so the link never closes early. */
function encodeSegment(segment: string): string {
  return encodeURIComponent(segment).replace(/\(/g, '%28').replace(/\)/g, '%29');
}

/**
 * The Markdown link (with its line break) for an attachment: an image link for image types. Throws
 * "Invalid attachment path" for a path the attachment-path rule refuses.
 */
export function markdownLinkFor(path: string, fileName: string): string {
  if (!isAttachmentPath(path)) throw new Error(TEXT_INVALID_ATTACHMENT_PATH);
  const target = `/${path.split('/').map(encodeSegment).join('/')}`;
  const label = fileName.replace(/[[\]\\|\r\n]/g, ' ');
  const link = `[${label}](${target})\n`;
  return mimeOfName(fileName).startsWith('image/') ? `!${link}` : link;
}

/** "512 bytes" below 1 KiB, else KiB with at most one decimal in the local number format. */
export function formatSize(bytes: number, locale?: string): string {
  if (bytes < 1024) return `${bytes} bytes`;
  return `${(bytes / 1024).toLocaleString(locale, { maximumFractionDigits: 1 })} KiB`;
}

/** The last segment of a path, else the fallback. */
export function lastSegment(path: string, fallback = 'Saved file'): string {
  const last = path.split('/').pop() ?? '';
  return last === '' ? fallback : last;
}
