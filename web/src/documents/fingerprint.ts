/**
 * Content fingerprints of rich saves: two saves of the same Markdown and companion have the same
 * fingerprint whatever revision they were based on, so the editor can tell its own acknowledged
 * save from another device's revision.
 */
import { hashMarkdown, isWrittenBlockJson, writtenDocumentOf } from '../rich';

/**
 * The canonical JSON text of a value: object members sorted by key (UTF-16 code-unit order) with
 * absent members skipped, arrays and scalars as JSON writes them, "null" for an absent value.
 */
export function canonicalJson(value: unknown): string {
  if (value === undefined || value === null) return 'null';
  if (Array.isArray(value)) return `[${value.map((item: unknown) => canonicalJson(item)).join(',')}]`;
  if (typeof value === 'object') {
    // A snapshot's document is a copy of JSON the rich model keeps per block and never changes; the
    // blocks' canonical texts are kept too, so a snapshot after an edit writes only the edited one's.
    const written = writtenDocumentOf(value);
    if (written) return canonicalJson(written.json);
    if (!isWrittenBlockJson(value)) return canonicalObject(value as Record<string, unknown>);
    let text = canonicalBlocks.get(value);
    if (text === undefined) {
      text = canonicalObject(value);
      canonicalBlocks.set(value, text);
    }
    return text;
  }
  return JSON.stringify(value) ?? 'null';
}

const canonicalBlocks = new WeakMap<object, string>();

function canonicalObject(record: Record<string, unknown>): string {
  const members = Object.keys(record)
    .filter((key) => record[key] !== undefined)
    .sort()
    .map((key) => `${JSON.stringify(key)}:${canonicalJson(record[key])}`);
  return `{${members.join(',')}}`;
}

/** The text a (Markdown, companion) pair is fingerprinted by: the companion without `baseRevision`. */
export function fingerprintSource(markdown: string, companion: unknown): string {
  let rest: unknown = companion ?? null;
  if (rest !== null && typeof rest === 'object' && !Array.isArray(rest)) {
    const others: Record<string, unknown> = { ...(rest as Record<string, unknown>) };
    delete others.baseRevision;
    rest = others;
  }
  return canonicalJson({ markdown, companion: rest });
}

/** SHA-256 of the fingerprint source's UTF-8 bytes, 64 lower-case hex digits. */
export function fingerprint(markdown: string, companion: unknown): Promise<string> {
  return hashMarkdown(fingerprintSource(markdown, companion));
}
