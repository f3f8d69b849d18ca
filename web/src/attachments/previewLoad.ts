/**
 * Loading a saved file for the preview dialog and choosing how to show it. The record gives either
 * a URL or the bytes in Base64; text-like files are read only up to 2 MiB, and nothing else is
 * fetched (the dialog shows it from the URL). No DOM beyond fetch and object URLs.
 */
import { extensionOf } from './attachmentRules';

export const PREVIEW_TEXT_BYTES = 2 * 1024 * 1024;
export const PREVIEW_TEXT_CHARACTERS = 500_000;

export const TEXT_COULD_NOT_OPEN = 'Could not open this saved file.';
export const TEXT_UNAVAILABLE = 'The saved file is unavailable.';
export const TEXT_NOT_A_PDF = 'Couldn’t recognize this file as a PDF. Open its original to inspect it.';
export const TEXT_COULD_NOT_LOAD = 'Could not load this saved file.';

/** What a preview loads from: a URL of the web view, or the bytes in Base64. */
export interface PreviewRecord {
  mime_type?: string | null;
  url?: string | null;
  content_base64?: string | null;
  size_bytes?: number | null;
}

export interface LoadedPreview {
  mimeType: string;
  /** The URL the dialog shows (the record's, or an object URL of the bytes). */
  url: string;
  /** True when `url` is an object URL that the dialog must release. */
  ownsUrl: boolean;
  /** The first 2 MiB decoded (strictly when possible, else leniently). */
  text: string;
  /** True when the first 2 MiB decode as UTF-8 and hold no control characters but tab and line breaks. */
  isText: boolean;
  /** True when the file is larger than what was read. */
  shortened: boolean;
}

const TEXT_LIKE = [
  'csv',
  'tsv',
  'html',
  'htm',
  'json',
  'txt',
  'md',
  'js',
  'ts',
  'py',
  'css',
  'xml',
  'yaml',
  'yml',
  'log',
  'svg',
];

export function isTextLike(name: string, mimeType: string): boolean {
  return TEXT_LIKE.includes(extensionOf(name)) || mimeType.startsWith('text/');
}

/** At most the first `limit` bytes of a response body; the rest of the stream is cancelled. */
async function readHead(response: Response, limit: number): Promise<Uint8Array> {
  if (!response.body) return new Uint8Array(await response.arrayBuffer()).subarray(0, limit);
  const reader = response.body.getReader();
  const parts: Uint8Array[] = [];
  let length = 0;
  while (length < limit) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    length += value.length;
  }
  if (length >= limit) await reader.cancel().catch(() => undefined);
  else reader.releaseLock();
  const out = new Uint8Array(Math.min(length, limit));
  let at = 0;
  for (const part of parts) {
    const take = Math.min(part.length, out.length - at);
    out.set(part.subarray(0, take), at);
    at += take;
    if (at === out.length) break;
  }
  return out;
}

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// eslint-disable-next-line no-control-regex
const FORBIDDEN_CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/;

function decodeText(bytes: Uint8Array): { text: string; isText: boolean } {
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return { text, isText: !FORBIDDEN_CONTROL.test(text) };
  } catch {
    return { text: new TextDecoder('utf-8').decode(bytes), isText: false };
  }
}

export interface LoadEnvironment {
  fetch: typeof fetch;
  createObjectURL(blob: Blob): string;
}

/** Loads a record for the preview of `name`; failures are Error values with the user's text. */
export async function loadPreview(
  name: string,
  record: PreviewRecord,
  env: LoadEnvironment,
): Promise<LoadedPreview> {
  let mimeType = record.mime_type || 'application/octet-stream';
  let size = typeof record.size_bytes === 'number' ? record.size_bytes : null;
  let bytes: Uint8Array | null = null;
  if (record.url) {
    if (isTextLike(name, mimeType)) {
      const response = await env.fetch(record.url);
      if (!response.ok) throw new Error(TEXT_COULD_NOT_OPEN);
      const length = response.headers.get('Content-Length');
      if (length !== null && length !== '' && Number.isFinite(Number(length))) size = Number(length);
      bytes = await readHead(response, PREVIEW_TEXT_BYTES);
    }
  } else if (typeof record.content_base64 === 'string') {
    bytes = decodeBase64(record.content_base64);
  } else {
    throw new Error(TEXT_UNAVAILABLE);
  }
  if (name.toLowerCase().endsWith('.pdf') && bytes) {
    if (new TextDecoder('latin1').decode(bytes.subarray(0, 5)) !== '%PDF-') throw new Error(TEXT_NOT_A_PDF);
    mimeType = 'application/pdf';
  }
  const ownsUrl = !record.url;
  const url =
    record.url ?? env.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType }));
  const head = bytes ? bytes.subarray(0, PREVIEW_TEXT_BYTES) : new Uint8Array();
  const { text, isText } = bytes ? decodeText(head) : { text: '', isText: false };
  const shortened = (size ?? bytes?.length ?? 0) > PREVIEW_TEXT_BYTES;
  return { mimeType, url, ownsUrl, text, isText, shortened };
}

export type PreviewKind =
  'html-too-large' | 'table' | 'html' | 'image' | 'audio' | 'video' | 'pdf' | 'text' | 'other';

const TEXT_EXTENSIONS = ['json', 'txt', 'md', 'js', 'ts', 'py', 'css', 'xml', 'yaml', 'yml', 'log', 'svg'];

/** How the dialog shows a loaded file: the first matching kind wins. */
export function previewKind(name: string, loaded: LoadedPreview): PreviewKind {
  const ext = extensionOf(name);
  const mime = loaded.mimeType.toLowerCase();
  if ((ext === 'html' || ext === 'htm') && loaded.shortened) return 'html-too-large';
  if (ext === 'csv' || ext === 'tsv') return 'table';
  if (ext === 'html' || ext === 'htm') return 'html';
  if (mime.startsWith('image/') && mime !== 'image/svg+xml') return 'image';
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('video/')) return 'video';
  if (ext === 'pdf' || mime === 'application/pdf') return 'pdf';
  if (TEXT_EXTENSIONS.includes(ext) || mime.startsWith('text/') || loaded.isText) return 'text';
  return 'other';
}

/** The text shown for a text preview: JSON re-indented, at most 500,000 characters, the note when cut. */
export function previewText(name: string, loaded: LoadedPreview): string {
  let text = loaded.text;
  if (extensionOf(name) === 'json') {
    try {
      text = JSON.stringify(JSON.parse(text), null, 2);
    } catch {
      // Not valid JSON (or cut at 2 MiB): shown as it is.
    }
  }
  const cut = text.length > PREVIEW_TEXT_CHARACTERS;
  if (cut) text = text.slice(0, PREVIEW_TEXT_CHARACTERS);
  return cut || loaded.shortened ? `${text}\nPreview shortened. Download the complete file.` : text;
}

/** The document of the sandboxed HTML preview: an outer policy page whose inner frame holds the file. */
export function sandboxedHtmlDocument(fileText: string): string {
  const policy =
    "default-src 'none'; script-src 'unsafe-inline' blob:; style-src 'unsafe-inline'; img-src data: blob:; font-src data:; " +
    "connect-src 'none'; frame-src blob: data:; form-action 'none'; base-uri 'none'";
  const escaped = fileText.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
  return (
    `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${policy}">` +
    '<style>html,body{margin:0;height:100%}iframe{border:0;width:100%;height:100%;display:block}</style></head>' +
    `<body><iframe title="Saved document" sandbox="allow-scripts" srcdoc="${escaped}"></iframe></body></html>`
  );
}
