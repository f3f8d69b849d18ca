/**
 * The notice shown once after vault setup downloaded or linked a vault: what arrived and, with
 * conflicts, where the other versions went. It leaves after 6 s or when closed, sliding out for
 * 250 ms before it asks its owner to remove it.
 */
import { useEffect, useRef, useState } from 'react';

import { SynapseIcon } from '../../ui/icons';
import { plural } from '../../ui/plural';
import type { VaultReadyOutcome } from '../VaultSetupScreen';

export const RESULT_SHOWN_MS = 6000;
export const RESULT_EXIT_MS = 250;

// Above every layer of the stylesheet's stacking ladder.
const NOTICE_LAYER = 9999;

export function syncResultTitle({ mode, pages }: VaultReadyOutcome): string {
  return mode === 'downloaded'
    ? `Downloaded ${plural(pages, 'page')}`
    : `Linked with cloud — ${pages} synced`;
}

export function syncResultDetail({ conflicts }: VaultReadyOutcome): string {
  return conflicts > 0
    ? `${plural(conflicts, 'conflict')} saved as .conflict-*.md files. Review and resolve manually.`
    : 'Your vault is now syncing with NoteLoom Cloud.';
}

export function SyncResultToast({ result, onDone }: { result: VaultReadyOutcome; onDone(): void }) {
  const [leaving, setLeaving] = useState(false);
  const onDoneRef = useRef(onDone);
  onDoneRef.current = onDone;

  useEffect(() => {
    const timer = setTimeout(() => setLeaving(true), RESULT_SHOWN_MS);
    return () => clearTimeout(timer);
  }, []);

  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(() => onDoneRef.current(), RESULT_EXIT_MS);
    return () => clearTimeout(timer);
  }, [leaving]);

  const warn = result.conflicts > 0;
  return (
    <div
      className={`nl-sync-result${leaving ? ' is-leaving' : ''}`}
      style={{ zIndex: NOTICE_LAYER }}
      role="status"
      data-testid="sync-result"
    >
      <SynapseIcon
        name={warn ? 'AlertTriangle' : 'CheckCircle'}
        size={18}
        color={warn ? '#f59e0b' : '#10b981'}
        className="nl-sync-result-icon"
      />
      <div className="nl-sync-result-text">
        <p className="nl-sync-result-title">{syncResultTitle(result)}</p>
        <p className="nl-sync-result-detail">{syncResultDetail(result)}</p>
      </div>
      <button
        type="button"
        className="nl-sync-result-close"
        aria-label="Close"
        title="Close"
        onClick={() => setLeaving(true)}
      >
        <SynapseIcon name="X" size={14} />
      </button>
    </div>
  );
}
