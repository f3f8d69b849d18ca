/** Two versions' lines side by side in one column: removed, added and shared lines. */
import { useMemo } from 'react';

import { compareVersions, DIFF_MARKER, TRUNCATION_NOTE } from './versionDiff';

export function VersionComparison({ first, second }: { first: string; second: string }) {
  const comparison = useMemo(() => compareVersions(first, second), [first, second]);
  return (
    <div className="nl-details-diff" role="group" aria-label="Version comparison">
      {comparison.lines.map((line, index) => (
        <div key={index} className={`is-${line.kind}`}>
          <span aria-hidden="true">{DIFF_MARKER[line.kind]}</span>
          <code>{line.text === '' ? ' ' : line.text}</code>
        </div>
      ))}
      {comparison.truncated && <p>{TRUNCATION_NOTE}</p>}
    </div>
  );
}
