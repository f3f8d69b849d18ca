/**
 * Whether two journal records read alike. The record is read again every two seconds and mostly
 * comes back as it was; taking an equal copy would render the editor host again for nothing, and
 * React walks the whole editable text to note the selection before it commits such a render.
 */
import type { DocumentBundle } from '../bundle';

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    return (
      Array.isArray(a) &&
      Array.isArray(b) &&
      a.length === b.length &&
      a.every((item, index) => sameValue(item, b[index]))
    );
  }
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const members = Object.keys(left);
  return (
    members.length === Object.keys(right).length &&
    members.every((member) => Object.hasOwn(right, member) && sameValue(left[member], right[member]))
  );
}

/** True when both records hold the same members with the same values. */
export function sameRecord(a: DocumentBundle, b: DocumentBundle): boolean {
  return sameValue(a, b);
}
