import { compactJson, compactJsonLength, utf8Length } from './compactJson';
import type { JsonObject, JsonValue } from './json';

/** The most UTF-8 bytes the journal takes for the compact JSON text of a save's metadata. */
export const STAGED_METADATA_LIMIT_BYTES = 200_000;

/** The refusal of a document whose staged metadata would exceed the journal's limit. */
export const METADATA_LIMIT_MESSAGE =
  'This rich document exceeds the prototype metadata limit. Keep its current source and recovery snapshot.';

/**
 * The metadata a save of a rich page stages: {schemaVersion, layout, anchorsStale, rich}, with
 * `layout` left out when the journal's current metadata has none.
 */
export function stagedMetadata(rich: JsonValue, layout: JsonValue | undefined): JsonObject {
  return layout === undefined
    ? { schemaVersion: 1, anchorsStale: false, rich }
    : { schemaVersion: 1, layout, anchorsStale: false, rich };
}

/**
 * Refuses metadata that the journal would refuse for its size: the journal measures the UTF-8
 * bytes of the compact JSON it writes, so this measures the same text, not the JSON.stringify
 * length, which counts a non-ASCII character as one unit and escapes nothing the same way.
 */
export function checkStagedMetadataSize(metadata: JsonValue): void {
  if (utf8Length(compactJson(metadata)) > STAGED_METADATA_LIMIT_BYTES)
    throw new Error(METADATA_LIMIT_MESSAGE);
}

/**
 * `checkStagedMetadataSize` of the metadata staging `rich`, given `richText`, JSON.stringify's text
 * that `rich` was read back from. A member's compact text adds its own length to the whole, so the
 * rich member is measured from its text while the few other members are written out.
 */
export function checkStagedRichSize(rich: JsonValue, richText: string, layout: JsonValue | undefined): void {
  // The metadata with `0` (one byte) in place of the rich member.
  const others = utf8Length(compactJson(stagedMetadata(0, layout))) - 1;
  if (others + compactJsonLength(rich, richText) > STAGED_METADATA_LIMIT_BYTES)
    throw new Error(METADATA_LIMIT_MESSAGE);
}
