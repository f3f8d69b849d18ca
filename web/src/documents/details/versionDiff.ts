/**
 * A line comparison of two versions for the screen. Only the first lines of each are compared, so
 * the table of common-subsequence lengths stays small whatever the document's size; the counters
 * are 16-bit because no length can pass that line limit.
 */

export const COMPARED_LINES = 350;
export const TRUNCATION_NOTE =
  'Preview is limited to the first 350 lines. Restoring uses the complete saved version.';

export type DiffKind = 'added' | 'removed' | 'context';

export interface DiffLine {
  kind: DiffKind;
  text: string;
}

export interface VersionComparison {
  lines: DiffLine[];
  truncated: boolean;
}

/** The lines of `first` and `second` as removed (only in the first), added (only in the second) or shared. */
export function compareVersions(first: string, second: string): VersionComparison {
  const allA = first.split('\n');
  const allB = second.split('\n');
  const a = allA.slice(0, COMPARED_LINES);
  const b = allB.slice(0, COMPARED_LINES);
  const width = b.length + 1;
  // common[i * width + j]: the longest common subsequence of a[i..] and b[j..].
  const common = new Uint16Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      common[i * width + j] =
        a[i] === b[j]
          ? common[(i + 1) * width + j + 1]! + 1
          : Math.max(common[(i + 1) * width + j]!, common[i * width + j + 1]!);
    }
  }
  const lines: DiffLine[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      lines.push({ kind: 'context', text: a[i]! });
      i++;
      j++;
    } else if (
      i < a.length &&
      (j >= b.length || common[(i + 1) * width + j]! >= common[i * width + j + 1]!)
    ) {
      lines.push({ kind: 'removed', text: a[i]! });
      i++;
    } else {
      lines.push({ kind: 'added', text: b[j]! });
      j++;
    }
  }
  return { lines, truncated: allA.length > COMPARED_LINES || allB.length > COMPARED_LINES };
}

/** The marker shown before a line of each kind. */
export const DIFF_MARKER: Record<DiffKind, string> = { added: '+', removed: '\u2212', context: ' ' };
