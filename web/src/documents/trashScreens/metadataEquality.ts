/**
 * Whether two revision metadata objects describe the same document. The rich companion's
 * `baseRevision` names the revision it was saved against, so a restore that writes a new revision
 * changes it without changing the document; key order carries no meaning either.
 */

function sortedKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortedKeys);
  if (value === null || typeof value !== 'object') return value;
  const entries = Object.entries(value as Record<string, unknown>).sort(([a], [b]) =>
    a < b ? -1 : a > b ? 1 : 0,
  );
  return Object.fromEntries(entries.map(([key, member]) => [key, sortedKeys(member)]));
}

function withoutRichBase(metadata: unknown): unknown {
  if (metadata === null || typeof metadata !== 'object' || Array.isArray(metadata)) return metadata;
  const { rich, ...rest } = metadata as Record<string, unknown>;
  if (rich === null || typeof rich !== 'object' || Array.isArray(rich)) return metadata;
  const richWithoutBase: Record<string, unknown> = { ...rich };
  delete richWithoutBase.baseRevision;
  return { ...rest, rich: richWithoutBase };
}

/** The metadata's comparable text: `rich.baseRevision` removed, every object's keys sorted. */
export function comparableMetadata(metadata: unknown): string {
  return JSON.stringify(sortedKeys(withoutRichBase(metadata ?? null)));
}

export function metadataEqual(a: unknown, b: unknown): boolean {
  return comparableMetadata(a) === comparableMetadata(b);
}
